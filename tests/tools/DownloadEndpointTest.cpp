// The reference endpoint on both servers (php -S and nginx + PHP-FPM): batch answers,
// static files with byte ranges, and the requests it refuses.
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/RangeResponse.h"
#include "tests/support/ReleaseServer.h"

#include <arpa/inet.h>
#include <bzlib.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// One HTTP answer as libcurl delivers it. headers holds the raw lines with their CRLF ends, so a
// test can match a complete header line; status stays 0 when no response arrived.
struct Reply {
    long status = 0;
    std::string headers;
    std::string body;
};

// Serves as libcurl's callback for the body and for the headers, with the string to fill as its
// user data. Returning the full byte count tells libcurl to go on; a smaller one would abort the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Sends a POST when postBody is given, otherwise a GET, and blocks until the transfer ends. A
// failed transfer is recorded as a test failure, yet the function still returns what had arrived,
// so the caller's own checks run too.
Reply Request(const std::string& url, const std::string* postBody, const std::string& header = "")
{
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Without this libcurl would resolve "../" itself, and the server would never see the paths
    // that the refusal tests ask for.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // A server that stops answering fails the test instead of hanging it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        // Without an explicit size libcurl would measure the body with strlen. It keeps only the
        // pointer to the body, which the caller's string holds until the transfer is over.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // libcurl does not copy the header list, so it may be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

std::string Compress(const std::string& text)
{
    // In the worst case bzip2 needs the input's size plus 1 % plus 600 bytes; the extra byte makes
    // up for the division rounding down. length goes in as the room available and comes back as
    // the bytes written, to which out is then cut.
    std::string out(text.size() + text.size() / 100 + 601, '\0');
    auto length = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()), 9, 0, 0), BZ_OK);
    out.resize(length);
    return out;
}

std::string FilesBody(const std::string& compressed)
{
    // The compressed list can hold any byte and so must be escaped to travel as a form field. A
    // length of 0 would make curl_escape use strlen, but a bzip2 stream has bytes even for an
    // empty list. The result belongs to the caller and goes back through curl_free.
    char* escaped = curl_escape(compressed.data(), static_cast<int>(compressed.size()));
    std::string body = std::string("files=") + escaped;
    curl_free(escaped);
    return body;
}

// count names joined with ";": prefix0suffix;prefix1suffix;...
std::string Names(int count, const std::string& prefix, const std::string& suffix)
{
    // Names(3, "n", ".bz2") gives n0.bz2;n1.bz2;n2.bz2. There is no final ";", since it would add
    // an empty name, which the endpoint refuses.
    std::string names;
    for (int i = 0; i < count; ++i)
        names += (i ? ";" : "") + prefix + std::to_string(i) + suffix;
    return names;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Each test runs once for every server kind, with a release folder and a server of its own. Tests
// may add files to the release while the server runs, because both work on the same folder.
class DownloadEndpointTest : public ::testing::TestWithParam<ServerKind> {
protected:
    DownloadEndpointTest()
    {
        WriteTextFile(dir / "game/a.bin", std::string(70000, 'a'));
        WriteTextFile(dir / "game/data/b b.bin", "bee");
        WriteTextFile(dir / "game/data/c.bin", "sea");
        // This file lies beside the release folder, so its text in an answer proves that the
        // server read outside its root.
        WriteTextFile(dir / "secret.txt", "outside the release");
        PublishRelease(dir / "game", dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release", GetParam());
    }

    Reply Batch(const std::string& names) { return Post(FilesBody(Compress(names))); }
    Reply Post(const std::string& body) { return Request(server->Url() + "download.php", &body); }
    Reply Get(const std::string& path, const std::string& header = "") { return Request(server->Url() + path, nullptr, header); }
    // Expected bodies come from the files in the release at the time of the call. The path uses
    // "/", while names in a batch may also use a backslash.
    std::string Object(const std::string& path) { return ReadTextFile(dir / ("release/" + path)); }

    // A refusal: the status, a short reason and no object byte.
    void ExpectRefused(const Reply& reply, long status, const std::string& what)
    {
        EXPECT_EQ(reply.status, status) << what;
        // A bzip2 stream begins with "BZh", so finding it would mean that an object had been sent
        // along with the refusal.
        EXPECT_FALSE(Has(reply.body, "BZh")) << what;
        EXPECT_LT(reply.body.size(), 1000u) << what;
    }

    // dir is declared before server and is therefore destroyed after it: the server stops while
    // its folder still exists.
    TempDir dir;
    std::unique_ptr<ReleaseServer> server;
};

TEST_P(DownloadEndpointTest, BatchStreamsTheNamedObjectsBackToBack)
{
    // The names are neither sorted nor in the order the files were written, so the body shows that
    // the request alone decides the order.
    const Reply reply = Batch("data\\c.bin.bz2;a.bin.bz2;data\\b b.bin.bz2");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Object("data/c.bin.bz2") + Object("a.bin.bz2") + Object("data/b b.bin.bz2"));
}

TEST_P(DownloadEndpointTest, BatchesOfManyObjects)
{
    // nginx includes up to 256 objects itself and leaves longer batches to PHP.
    std::string all;
    for (int i = 0; i < 300; ++i) {
        // Every object starts with a server-side include directive, which must come back as it
        // stands: a server that evaluated the objects it includes would change it. The number at
        // the end makes the objects differ, so a wrong order shows.
        WriteTextFile(dir / ("release/many/" + std::to_string(i) + ".bz2"), "<!--# echo var=\"x\" -->" + std::to_string(i));
        all += Object("many/" + std::to_string(i) + ".bz2");
    }
    for (int count : {256, 300}) {
        const Reply reply = Batch(Names(count, "many\\", ".bz2"));
        EXPECT_EQ(reply.status, 200) << count;
        // The prefix is compared first and the length on its own below. For 256 names the expected
        // length is the place where object 256 begins in all, which is the combined size of
        // objects 0 to 255. Object 25 cannot match that search, because a "<" follows its number.
        EXPECT_EQ(reply.body, all.substr(0, reply.body.size())) << count;
        EXPECT_EQ(reply.body.size(), count == 300 ? all.size() : all.find("<!--# echo var=\"x\" -->256")) << count;
    }
}

TEST_P(DownloadEndpointTest, StaticFilesAreServedFromTheReleaseRoot)
{
    const Reply manifest = Get("files.xml");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body, ReadTextFile(dir / "release/files.xml"));
    // Both the space and the "/" are sent escaped, so the server has to decode the path before it
    // looks the file up.
    EXPECT_EQ(Get("data/b%20b.bin.bz2").body, Object("data/b b.bin.bz2"));
    EXPECT_EQ(Get("data%2Fc.bin.bz2").body, Object("data/c.bin.bz2"));
    // php -S answers 404 to all of them; nginx refuses a path above its root with 400.
    for (const char* outside : {"../secret.txt", "data/../../secret.txt", "%2E%2E/secret.txt", "missing.bz2", "data", "download.php.bz2", "x.php"}) {
        const Reply reply = Get(outside);
        EXPECT_TRUE(reply.status == 404 || (GetParam() == ServerKind::NginxFpm && reply.status == 400)) << outside << ": " << reply.status;
        EXPECT_FALSE(Has(reply.body, "outside the release")) << outside;
    }
}

// The list goes compressed to a client that asks for it, and as it stands to any other.
TEST_P(DownloadEndpointTest, TheListTravelsCompressedWhenAsked)
{
    const std::string list = ReadTextFile(dir / "release/files.xml");
    // The header is set by hand, so libcurl does not unpack the body and the test sees the bytes
    // as they travelled.
    const Reply compressed = Get("files.xml", "Accept-Encoding: deflate, gzip");
    EXPECT_EQ(compressed.status, 200);
    EXPECT_TRUE(Has(compressed.headers, "Content-Encoding: gzip")) << compressed.headers;
    // These two bytes open every gzip stream.
    EXPECT_EQ(compressed.body.substr(0, 2), "\x1f\x8b");
    EXPECT_LT(compressed.body.size(), list.size());
    for (const char* header : {"", "Accept-Encoding: identity"}) {
        const Reply plain = Get("files.xml", header);
        EXPECT_FALSE(Has(plain.headers, "Content-Encoding")) << header;
        EXPECT_EQ(plain.body, list) << header;
    }
}

// Several ranges in one request: nginx sends them as parts of one answer, each at its
// place in the object; router.php sends the whole object, which the reader refuses.
TEST_P(DownloadEndpointTest, SeveralRangesInOneAnswerOrNone)
{
    const std::string object = Object("a.bin.bz2");
    // The pairs are offset and length: {2, 3} asks for bytes 2 to 4 and {40, 10} for bytes 40 to
    // 49.
    const Reply reply = Get("a.bin.bz2", "Range: bytes=" + RangeLists({{2, 3}, {40, 10}}, 8)[0]);
    // The reader gets the object's size, then the header lines and only then the body, since the
    // headers tell how the body is divided.
    RangeResponse response(object.size());
    std::istringstream headers(reply.headers);
    for (std::string line; std::getline(headers, line);)
        response.Header(line);
    // The buffer starts as zero bytes and each part is written at the offset the reader reports,
    // so the checks below cover the place of the bytes as well as their values.
    std::string delivered(object.size(), '\0');
    const bool accepted = response.Body(reply.body, [&](uint64_t offset, std::string_view bytes) {
        delivered.replace(offset, bytes.size(), bytes);
        return true;
    });
    if (GetParam() == ServerKind::NginxFpm) {
        EXPECT_TRUE(accepted) << response.Error();
        EXPECT_TRUE(response.Complete());
        EXPECT_EQ(delivered.substr(2, 3), object.substr(2, 3));
        EXPECT_EQ(delivered.substr(40, 10), object.substr(40, 10));
    } else {
        EXPECT_FALSE(accepted);
        EXPECT_EQ(response.Status(), 200);
    }
}

TEST_P(DownloadEndpointTest, ByteRangesOfStaticFiles)
{
    const std::string object = Object("a.bin.bz2");
    const std::string size = std::to_string(object.size());
    const std::string last = std::to_string(object.size() - 1);
    // Both ends of a range are inclusive, so 2-4 is three bytes. "-5" means the last five bytes,
    // and an end past the object is cut to its last byte. A start equal to the size has no byte to
    // give and gets 416. No range, or a unit other than bytes, gives the whole object with 200.
    const struct {
        std::string range;
        long status;
        std::string contentRange; // "" for none
        std::string body;
    } cases[] = {
        {"bytes=2-4", 206, "bytes 2-4/" + size, object.substr(2, 3)},
        {"bytes=10-", 206, "bytes 10-" + last + "/" + size, object.substr(10)},
        {"bytes=-5", 206, "bytes " + std::to_string(object.size() - 5) + "-" + last + "/" + size, object.substr(object.size() - 5)},
        {"bytes=0-99999999", 206, "bytes 0-" + last + "/" + size, object},
        {"bytes=" + size + "-", 416, "bytes */" + size, ""},
        {"", 200, "", object},
        {"items=0-1", 200, "", object},
    };
    for (const auto& c : cases) {
        const Reply reply = Get("a.bin.bz2", c.range.empty() ? "" : "Range: " + c.range);
        EXPECT_EQ(reply.status, c.status) << c.range;
        const std::string expected = c.contentRange.empty() ? "" : "Content-Range: " + c.contentRange + "\r\n";
        // For a row without a Content-Range, expected is empty and the next check passes for any
        // headers, so this one has to prove that the header is absent.
        EXPECT_EQ(Has(reply.headers, "Content-Range"), !expected.empty()) << c.range << "\n" << reply.headers;
        EXPECT_TRUE(Has(reply.headers, expected)) << c.range << "\n" << reply.headers;
        // Servers may send an error page with a 416, so its body is left open.
        if (c.status != 416) {
            EXPECT_EQ(reply.body, c.body) << c.range;
        }
    }
}

// Packs are plain files named by their content: cached for good, served by range (an index,
// then chunks), and in batches like the objects.
TEST_P(DownloadEndpointTest, PacksAreCachedForGoodServedByRangeAndInBatches)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir / "release/files.xml").c_str()));
    std::map<std::string, PackRef> packs;
    for (pugi::xml_node entry : document.document_element().children())
        if (const std::optional<PackRef> pack = ReadPackRef(entry))
            packs[entry.attribute("path").value()] = *pack;
    // Each of the three game files must have a pack. Stopping here also keeps the at() calls below
    // from throwing when an entry was not read.
    ASSERT_EQ(packs.size(), 3u);
    const PackRef& large = packs.at("a.bin");
    const std::string pack = Object(PackPath(large));
    const std::string immutable = "Cache-Control: public, max-age=31536000, immutable\r\n";

    const Reply whole = Get(PackPath(large));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, pack);
    EXPECT_TRUE(Has(whole.headers, immutable)) << whole.headers;
    // The end of a range is inclusive, hence the 1 taken off. The next request starts at
    // indexBytes, so the two answers together make up the whole pack without a gap or an overlap.
    const Reply index = Get(PackPath(large), "Range: bytes=0-" + std::to_string(large.indexBytes - 1));
    EXPECT_EQ(index.status, 206);
    EXPECT_EQ(index.body, pack.substr(0, large.indexBytes));
    EXPECT_TRUE(Has(index.headers, immutable)) << index.headers;
    const Reply chunk = Get(PackPath(large), "Range: bytes=" + std::to_string(large.indexBytes) + "-");
    EXPECT_EQ(chunk.status, 206);
    EXPECT_EQ(chunk.body, pack.substr(large.indexBytes));

    const Reply missing = Get("packs/" + std::string(64, '0'));
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(Has(missing.headers, "immutable")) << "a pack not uploaded yet may come later";
    EXPECT_FALSE(Has(Get("files.xml").headers, "immutable"));

    const PackRef& b = packs.at("data\\b b.bin");
    const PackRef& c = packs.at("data\\c.bin");
    // Packs and a compressed object are mixed in one list to show that a batch treats both alike
    // and keeps their order.
    const Reply batch = Batch(PackPath(c) + ";" + PackPath(large) + ";" + PackPath(b) + ";data\\c.bin.bz2");
    EXPECT_EQ(batch.status, 200);
    EXPECT_EQ(batch.body, Object(PackPath(c)) + pack + Object(PackPath(b)) + Object("data/c.bin.bz2"));
}

TEST_P(DownloadEndpointTest, RefusesNamesOutsideTheEntryPathRule)
{
    // The tables below put the limit for a component at 255 bytes, not counting a final ".bz2":
    // 255 bytes and the suffix get 404, one byte more gets 400.
    const std::string longest(255, 'n');
    // A 400 means that the name breaks the rule, a 404 that it passed the rule but names no
    // object. One bad name refuses the whole batch, even behind a good one. The name with a zero
    // byte is built with its length, 11, because a plain literal would end at that byte.
    const struct {
        std::string names;
        long status;
    } cases[] = {
        {"../secret.txt", 400},
        {"a.bin.bz2;..\\secret.txt", 400},
        {"data\\..\\..\\secret.txt", 400},
        {"data\\..\\a.bin.bz2", 400},
        {"/etc/passwd", 400},
        {"\\etc\\passwd", 400},
        {"C:\\a.bin.bz2", 400},
        {"data\\\\c.bin.bz2", 400},
        {"data//c.bin.bz2", 400},
        {"data\\.\\c.bin.bz2", 400},
        {"./a.bin.bz2", 400},
        {"data\\", 400},
        {"a.bin.bz2;", 400},
        {"a.bin.bz2;;data\\c.bin.bz2", 400},
        {"", 400},
        {std::string("a.bin.bz2\0x", 11), 400},
        {"data\\c\x01.bin.bz2", 400},
        {"data\\c\x1F.bin.bz2", 400},
        {"data\\c\x7F.bin.bz2", 400},
        {"a.bin.bz2\n", 400},
        {"data\\" + longest + "n.bz2", 400},
        {longest + "n\\a.bin.bz2", 400},
        // Within the rule: refused only because no such object exists.
        {"data\\" + longest + ".bz2", 404},
        {"a.bin.bz2;missing.bz2", 404},
        {"data", 404},
        {"data\\n\xC3\xBC\x63k #1.bz2", 404},
    };
    for (const auto& c : cases)
        ExpectRefused(Batch(c.names), c.status, c.names);
}

TEST_P(DownloadEndpointTest, BoundsTheRequest)
{
    // Objects written straight into the release (sparse: their bytes do not matter).
    const auto object = [&](const std::string& name, uintmax_t size) {
        WriteTextFile(dir / ("release/" + name), "");
        std::filesystem::resize_file(dir / ("release/" + name), size);
    };
    // large.bz2 is one byte over the limit for an object and limit.bz2 exactly at it; the last
    // batch of this test shows that the latter is accepted.
    object("large.bz2", 10 * 1024 * 1024 + 1);
    object("limit.bz2", 10 * 1024 * 1024);
    for (int i = 0; i < 3; ++i)
        object("nine" + std::to_string(i) + ".bz2", 9 * 1024 * 1024);

    // One name of exactly 1 MiB: 4095 components of 255 bytes, each with its "/", and a last
    // one of 252 bytes with ".bz2".
    std::string longestList;
    // 4095 components of 256 bytes with their "/" are 1,048,320 bytes, and the last 256 bring the
    // name to 1,048,576.
    for (int i = 0; i < 4095; ++i)
        longestList += std::string(255, 'd') + "/";
    longestList += std::string(252, 'f') + ".bz2";
    std::string bodyOverCap = FilesBody(Compress(Names(10000, "missing", ".bz2")));
    // "&pad=" takes the 5 bytes subtracted here, so the body ends up one byte over 4 MiB. Its list
    // is within the limits, as the row with 10 000 names shows, so the 413 can only come from the
    // body's size. The body must be shorter than the cap before padding, or the unsigned
    // subtraction would wrap.
    bodyOverCap += "&pad=" + std::string(4 * 1024 * 1024 + 1 - bodyOverCap.size() - 5, 'p');
    // Except for the rows about its own limit, the body stays under 4 MiB, so each row meets the
    // limit it is named for. The row over 32 MiB adds up to 10 + 3 * 9 = 37 MiB although no single
    // object in it is too large. The two spellings of data/c.bin.bz2 count as the same name.
    const struct {
        std::string what;
        std::string body;
        long status;
    } cases[] = {
        {"not bzip2", "files=not-bzip2", 400},
        {"damaged bzip2", FilesBody(Compress("a.bin.bz2").substr(0, 20)), 400},
        {"no list", "other=1", 400},
        {"body over 4 MiB", bodyOverCap, 413},
        // Under a hundred bytes that unpack to 32 MiB: refused after the first MiB.
        {"list over 1 MiB", FilesBody(Compress(std::string(32 * 1024 * 1024, 'a'))), 413},
        {"list of exactly 1 MiB", FilesBody(Compress(longestList)), 404},
        {"list of 1 MiB and 1 byte", FilesBody(Compress(longestList + "2")), 413},
        {"10 001 names", FilesBody(Compress(Names(10001, "missing", ".bz2"))), 413},
        {"10 000 names", FilesBody(Compress(Names(10000, "missing", ".bz2"))), 404},
        {"a name twice", FilesBody(Compress("a.bin.bz2;data\\c.bin.bz2;a.bin.bz2")), 400},
        {"a name twice, other separators", FilesBody(Compress("data\\c.bin.bz2;data/c.bin.bz2")), 400},
        {"an object over 10 MiB", FilesBody(Compress("a.bin.bz2;large.bz2")), 413},
        {"objects over 32 MiB", FilesBody(Compress("limit.bz2;nine0.bz2;nine1.bz2;nine2.bz2;a.bin.bz2")), 413},
    };
    for (const auto& c : cases)
        ExpectRefused(Post(c.body), c.status, c.what);
    ExpectRefused(Get("download.php"), 405, "GET");

    // Just within the limits: 28 MiB of objects and a little.
    const Reply largest = Batch("limit.bz2;nine0.bz2;nine1.bz2;a.bin.bz2");
    EXPECT_EQ(largest.status, 200);
    EXPECT_EQ(largest.body.size(), 28 * 1024 * 1024 + Object("a.bin.bz2").size());
}

std::string GetRequest(const std::string& path)
{
    // HTTP/1.0 needs no Host header, and an empty line ends the request. The path is sent as
    // given, so it must not hold a space.
    return "GET /" + path + " HTTP/1.0\r\n\r\n";
}

std::string PostRequest(const std::string& body)
{
    // The request is written out by hand because StalledReader sends raw bytes. Content-Length
    // must match the body, or the server would wait for more or cut it short.
    return "POST /download.php HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Holds one request of the server busy: asks for an answer far larger than the socket
// buffers and reads nothing, so the worker answering it blocks in its writes.
class StalledReader {
public:
    StalledReader(int port, const std::string& request) : FSocket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int small = 4096;
        // The small receive buffer leaves the kernel little room to take in the answer on the
        // reader's behalf. It is set before connect, because TCP settles its window scaling during
        // the handshake.
        setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(send(FSocket, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        // The answer has begun: the server is inside this request now.
        char first = 0;
        EXPECT_EQ(recv(FSocket, &first, 1, 0), 1);
    }
    // Closing the socket breaks the connection and so frees the server from the stalled answer.
    ~StalledReader() { close(FSocket); }
    // A copy would close the same descriptor a second time, so tests that need several readers
    // hold them through unique_ptr.
    StalledReader(const StalledReader&) = delete;
    StalledReader& operator=(const StalledReader&) = delete;

private:
    int FSocket;
};

TEST_P(DownloadEndpointTest, AnswersWhileAnotherAnswerIsUnderWay)
{
    WriteTextFile(dir / "release/huge.bin", std::string(16 * 1024 * 1024, 'h'));
    // The reader lives until the end of the test, so both requests below run while its answer is
    // stuck. With a server that handles one request at a time they would run into the 60 second
    // timeout of Request.
    StalledReader stalled(server->Port(), GetRequest("huge.bin"));
    const Reply manifest = Get("files.xml");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(Batch("a.bin.bz2").body, Object("a.bin.bz2"));
}

TEST_P(DownloadEndpointTest, NginxServesNoLinkNoDotfileAndNoOtherScript)
{
    if (GetParam() != ServerKind::NginxFpm)
        GTEST_SKIP() << "the deployment's rules";
    WriteTextFile(dir / "release/INFO.PHP", "<?php echo 'the source'; ?>");
    WriteTextFile(dir / "release/.env", "the source");
    WriteTextFile(dir / "release/.git/config", "the source");
    WriteTextFile(dir / "release/data/.hidden.bz2", "a game's dotfile");
    // The links lead outside the release, to an object inside it and to a whole folder. All are
    // refused, even folder/release/a.bin.bz2, which leads back to a published object: being
    // reached through a link is what counts, not the target.
    std::filesystem::create_symlink(dir / "secret.txt", dir / "release/outside.bz2");
    std::filesystem::create_symlink("a.bin.bz2", dir / "release/inside.bz2");
    std::filesystem::create_directory_symlink(dir.Path(), dir / "release/folder");
    for (const char* refused : {"INFO.PHP", "info.Php", "DOWNLOAD.PHP", ".env", ".git/config", "outside.bz2", "inside.bz2",
             "folder/secret.txt", "folder/release/a.bin.bz2"}) {
        const Reply reply = Get(refused);
        EXPECT_EQ(reply.status, 404) << refused;
        EXPECT_FALSE(Has(reply.body, "the source") || Has(reply.body, "outside the release")) << refused;
    }
    EXPECT_EQ(Get("data/.hidden.bz2").body, "a game's dotfile") << "objects are served whatever their name";
    const Reply batch = Batch("outside.bz2");
    // The status is left open and only printed on failure; what matters is that the linked file's
    // text stays out of the batch.
    EXPECT_FALSE(Has(batch.body, "outside the release")) << batch.status;
}

// The descendants of pid (its children, theirs...).
std::vector<int> Descendants(int pid)
{
    // The list grows while it is walked, so each process found is later searched for children of
    // its own. With 101 a child of 100 and 102 a child of 101, it becomes 100, 101, 102. The
    // result starts with pid itself.
    std::vector<int> found{pid};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // A process that ended after the folder was listed leaves line empty and is skipped
            // below.
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The program's name stands in parentheses and may itself hold spaces or a ")", so the
            // last one is searched for. In "7 (a) b) S 1" the text from end + 2 is "S 1": the
            // state, then the parent.
            const size_t end = line.rfind(')');
            if (end == std::string::npos)
                continue;
            std::istringstream fields(line.substr(end + 2));
            std::string state;
            int parent = 0;
            fields >> state >> parent;
            if (parent == found[i])
                found.push_back(std::stoi(name));
        }
    return found;
}

// Bytes of nginx's temporary answer files (removed from the folder, held open) that the
// processes hold.
int64_t TemporaryBytesHeld(const std::vector<int>& processes)
{
    int64_t total = 0;
    for (const int pid : processes) {
        std::error_code gone;
        // For a process that has ended, the error goes into gone and the loop has nothing to
        // visit.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
            std::error_code unreadable;
            // Linux still shows the former path of a removed file as the link's target, with a
            // note added at the end, so the folder is searched for inside the text.
            const std::string target = std::filesystem::read_symlink(fd.path(), unreadable);
            struct stat st {};
            // stat follows the descriptor's link to the open file and gives its size even after
            // the name is gone.
            if (!unreadable && target.find("/temp/fastcgi/") != std::string::npos && stat(fd.path().c_str(), &st) == 0)
                total += st.st_size;
        }
    }
    return total;
}

TEST_P(DownloadEndpointTest, NginxBoundsTheTemporaryDiskSlowReadersPin)
{
    if (GetParam() != ServerKind::NginxFpm)
        GTEST_SKIP() << "the deployment's buffering";
    // Batches of 300 objects of 100 kB: PHP sends those itself, nginx buffers them.
    const std::string object(100000, 'o');
    for (int i = 0; i < 300; ++i)
        WriteTextFile(dir / ("release/many/" + std::to_string(i) + ".bz2"), object);
    const std::string body = FilesBody(Compress(Names(300, "many\\", ".bz2")));
    constexpr int Readers = 6;
    std::vector<std::unique_ptr<StalledReader>> readers;
    for (int i = 0; i < Readers; ++i)
        readers.push_back(std::make_unique<StalledReader>(server->Port(), PostRequest(body)));

    // nginx fills its buffers as fast as PHP writes; wait until nothing more is written.
    const std::vector<int> processes = Descendants(server->Pid());
    int64_t held = TemporaryBytesHeld(processes);
    // The wait ends after ten readings in a row that equal the one before, about a second of
    // quiet, or after 200 rounds, about 20 seconds. Any change sets quiet back to 0.
    for (int quiet = 0, rounds = 0; quiet < 10 && rounds < 200; ++rounds) {
        usleep(100000);
        const int64_t now = TemporaryBytesHeld(processes);
        quiet = now == held ? quiet + 1 : 0;
        held = now;
    }
    // The bound allows 4 MiB for each reader: 6 * 4 MiB = 25,165,824 bytes, against about 180 MB
    // if all six answers were buffered whole.
    const int64_t bound = int64_t{Readers} * 4 * 1024 * 1024;
    std::cout << Readers << " slow readers of 30 MB batches hold " << held << " bytes of temporary files (bound "
              << bound << ")\n";
    RecordProperty("TemporaryBytesHeld", std::to_string(held));
    // Without this check a measurement that found no temporary files at all would meet the bound
    // as well.
    EXPECT_GT(held, 0) << "the answers are buffered";
    EXPECT_LE(held, bound);

    // The server goes on answering meanwhile.
    EXPECT_EQ(Batch("a.bin.bz2").body, Object("a.bin.bz2"));
}

TEST_P(DownloadEndpointTest, NginxLimitsConnectionsPerAddress)
{
    if (GetParam() != ServerKind::NginxFpm)
        GTEST_SKIP() << "the deployment's limit";
    WriteTextFile(dir / "release/huge.bin", std::string(16 * 1024 * 1024, 'h'));
    std::vector<std::unique_ptr<StalledReader>> readers;
    // Each reader keeps its connection open with an unfinished answer, so all 32 count at the same
    // time when the next request arrives.
    for (int i = 0; i < 32; ++i)
        readers.push_back(std::make_unique<StalledReader>(server->Port(), GetRequest("huge.bin")));
    EXPECT_EQ(Get("files.xml").status, 503) << "a 33rd connection from the address";
    readers.clear();
    // The server may need a moment to notice the closed connections, so the request is repeated up
    // to 50 times, 0.1 seconds apart. The check after the loop then decides the result.
    for (int tries = 0; tries < 50 && Get("files.xml").status != 200; ++tries)
        usleep(100000);
    EXPECT_EQ(Get("files.xml").status, 200);
}

// The lambda puts the server kind into each test's name, where googletest would otherwise use an
// index.
INSTANTIATE_TEST_SUITE_P(Servers, DownloadEndpointTest, ::testing::ValuesIn(AllServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });

} // namespace
