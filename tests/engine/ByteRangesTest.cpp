// Which ranges a request asks for, and reading the answer: one range, several, or none.
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/RangeResponse.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The ranges are offset and length, in no order. 0-99, 100-149 and 160-199 become {0, 200},
// because the gap of 10 bytes still counts as near with 10 as the second argument; the range of
// length 0 vanishes and {505, 2} lies inside {500, 10}. RangeLists writes inclusive ends, so {0,
// 100} is "0-99", and with 2 as its second argument it spreads three ranges over two lists. The
// last range ends at 2^64 - 1, the largest end that still fits.
TEST(ByteRangesTest, NeighboursAreMergedAndRequestsStayShort)
{
    const std::vector<ByteRange> merged = MergeRanges({{500, 10}, {0, 100}, {100, 50}, {160, 40}, {300, 0}, {505, 2}}, 10);
    EXPECT_EQ(merged, (std::vector<ByteRange>{{0, 200}, {500, 10}}));
    EXPECT_EQ(RangeLists({{0, 100}, {200, 1}, {18446744073709551000u, 615}}, 2),
              (std::vector<std::string>{"0-99,200-200", "18446744073709551000-18446744073709551614"}));
}

// What one answer delivered: offset -> bytes, and whether it ended whole.
struct Delivery {
    // Stays true when the body is empty, since Read then makes no call to Body.
    bool accepted = true;
    bool complete = false;
    std::string error;
    // Keyed by the offset at which a run starts. Adjoining bytes are joined into one run, so the
    // map is the same for any piece size.
    std::map<uint64_t, std::string> bytes;
};

// The answer's headers and body, the body handed over `piece` bytes at a time.
Delivery Read(uint64_t objectSize, const std::vector<std::string>& headers, const std::string& body, size_t piece)
{
    RangeResponse response(objectSize);
    // The strings in the tables carry no line end, so it is added here, as each header line
    // arrives with one.
    for (const std::string& line : headers)
        response.Header(line + "\r\n");
    Delivery d;
    const auto sink = [&](uint64_t offset, std::string_view bytes) {
        // Bytes that follow the last ones delivered extend their run.
        if (!d.bytes.empty() && d.bytes.rbegin()->first + d.bytes.rbegin()->second.size() == offset)
            d.bytes.rbegin()->second.append(bytes);
        else
            d.bytes[offset].append(bytes);
        return true;
    };
    // Stops at the first refused piece. substr shortens the last piece to what is left of the
    // body.
    for (size_t at = 0; at < body.size() && d.accepted; at += piece)
        d.accepted = response.Body(std::string_view(body).substr(at, piece), sink);
    // Asked after the last piece: a multipart answer counts as whole once its closing delimiter
    // has been read, not when its last range is filled.
    d.complete = response.Complete();
    d.error = response.Error();
    return d;
}

// The line break before a delimiter belongs to the delimiter, so nothing follows the data here;
// the next part or the closing delimiter brings its own.
std::string Part(const std::string& boundary, const std::string& range, const std::string& data)
{
    return "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes " + range + "\r\n\r\n" + data;
}

TEST(ByteRangesTest, AnswersAreReadWhateverPiecesTheyArriveIn)
{
    // Content-Range ends are inclusive: 2-4 is the three bytes "cde". The closing delimiter with
    // both its line breaks is 19 bytes long, which is what the "cut" case below takes off.
    const std::string multipart = Part("00000000001", "2-4/100", "cde") + Part("00000000001", "90-99/100", "0123456789")
                                  + "\r\n--00000000001--\r\n";
    const std::vector<std::string> multipartHeaders = {"HTTP/1.1 206 Partial Content",
                                                       "Content-Type: multipart/byteranges; boundary=00000000001"};
    const struct {
        const char* name;
        std::vector<std::string> headers;
        std::string body;
        // False when some call to Body refuses its piece; bytes delivered before that still count,
        // as in "more than announced", where "ab" arrives and the third byte is refused.
        bool accepted;
        bool complete;
        std::map<uint64_t, std::string> bytes;
    } cases[] = {
        {"one range", {"HTTP/1.1 206 Partial Content", "content-range: bytes 10-14/100"}, "abcde", true, true, {{10, "abcde"}}},
        {"several", multipartHeaders, multipart, true, true, {{2, "cde"}, {90, "0123456789"}}},
        {"quoted boundary",
         {"HTTP/1.1 206 Partial Content", "Content-Type: multipart/byteranges; boundary=\"00000000001\""},
         multipart, true, true, {{2, "cde"}, {90, "0123456789"}}},
        {"cut before the closing delimiter", multipartHeaders, multipart.substr(0, multipart.size() - 19), true, false,
         {{2, "cde"}, {90, "0123456789"}}},
        {"whole object instead", {"HTTP/1.1 200 OK", "Content-Length: 100"}, std::string(100, 'x'), false, false, {}},
        {"not satisfiable", {"HTTP/1.1 416 Range Not Satisfiable"}, "", true, false, {}},
        {"range outside the object", {"HTTP/1.1 206 Partial Content", "Content-Range: bytes 98-101/100"}, "abcd", false, false, {}},
        {"another object's total", {"HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-1/99"}, "ab", false, false, {}},
        {"more than announced", {"HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-1/100"}, "abc", false, false, {{0, "ab"}}},
        {"part without a range", multipartHeaders, "\r\n--00000000001\r\nContent-Type: x\r\n\r\nabc", false, false, {}},
        {"foreign delimiter", multipartHeaders, "\r\n--99\r\n", false, false, {}},
        {"endless header line", multipartHeaders, "\r\n--00000000001\r\nX: " + std::string(5000, 'y'), false, false, {}},
    };
    for (const auto& c : cases) {
        // Single bytes split every delimiter and header line, 7 cuts them at shifting places, and
        // 4096 hands over all but the longest body in one call.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
            const Delivery d = Read(100, c.headers, c.body, piece);
            // A body of no byte is never handed over: only its status says what it was.
            if (!c.body.empty()) {
                EXPECT_EQ(d.accepted, c.accepted) << c.name << " in pieces of " << piece << ": " << d.error;
            }
            EXPECT_EQ(d.complete, c.complete) << c.name << " in pieces of " << piece;
            EXPECT_EQ(d.bytes, c.bytes) << c.name << " in pieces of " << piece;
        }
    }
}

// A status line starts a new answer: what an earlier one announced is forgotten.
TEST(ByteRangesTest, ANewStatusLineStartsOver)
{
    RangeResponse response(100);
    response.Header("HTTP/1.1 206 Partial Content\r\n");
    response.Header("Content-Range: bytes 0-1/100\r\n");
    response.Header("HTTP/1.1 200 OK\r\n");
    // "ab" would fit the range 0-1 announced before, but the 200 has replaced that answer, so the
    // body is refused.
    EXPECT_FALSE(response.Body("ab", [](uint64_t, std::string_view) { return true; }));
    EXPECT_EQ(response.Status(), 200);
    EXPECT_NE(response.Error(), "");
}

} // namespace
