/*
 * Reads a ranged HTTP answer as a state machine fed in pieces of any size. Header() must see the
 * status line and headers first; the first Body() call then settles whether the body is one range
 * or a multipart one. From there Body() alternates between framing lines, gathered across calls,
 * and data, which goes to the sink with its offset in the object. A failure is final until a new
 * status line resets everything. Ranges are checked against the object's size, not against the
 * ranges requested, which this class never sees.
 */
#include "Units/engine/transfer/RangeResponse.h"

#include "Platform/Digits.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// Header lines longer than this, or more of them in one part, are not a server's answer.
constexpr size_t MaxLineLength = 1024;
constexpr unsigned MaxLinesPerPart = 32;

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size test comes first because std::equal reads as many characters of text as prefix has.
    return text.size() >= prefix.size()
           && std::equal(prefix.begin(), prefix.end(), text.begin(),
                         [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The value of a header line named `name` (case ignored), or nothing.
bool HeaderValue(std::string_view line, std::string_view name, std::string_view& value)
{
    // The colon must follow the name directly, so "Content-Range-X: 1" is not taken for
    // Content-Range. The length test keeps the index inside the line.
    if (!StartsWithNoCase(line, name) || line.size() <= name.size() || line[name.size()] != ':')
        return false;
    value = Trimmed(line.substr(name.size() + 1));
    return true;
}

// "multipart/byteranges; boundary=XYZ" (quoted or not): XYZ, or empty.
std::string BoundaryOf(std::string_view contentType)
{
    if (!StartsWithNoCase(contentType, "multipart/byteranges"))
        return {};
    // Goes through the parameters after each semicolon, since others may stand before the
    // boundary. The parameter's name is matched without case, but the boundary keeps its own, as
    // delimiters are compared exactly.
    for (size_t at = contentType.find(';'); at != std::string_view::npos; at = contentType.find(';', at + 1)) {
        std::string_view parameter = Trimmed(contentType.substr(at + 1));
        if (!StartsWithNoCase(parameter, "boundary="))
            continue;
        parameter.remove_prefix(9);
        parameter = parameter.substr(0, parameter.find(';'));
        parameter = Trimmed(parameter);
        if (parameter.size() >= 2 && parameter.front() == '"' && parameter.back() == '"')
            parameter = parameter.substr(1, parameter.size() - 2);
        return std::string(parameter);
    }
    return {};
}

// A decimal number filling the whole text.
bool Number(std::string_view text, uint64_t& value)
{
    const auto parsed = ParseDecimal<uint64_t>(text);
    if (!parsed)
        return false;
    value = *parsed;
    return true;
}

} // namespace

RangeResponse::RangeResponse(uint64_t objectSize) : FObjectSize(objectSize) {}

bool RangeResponse::Fail(std::string why)
{
    // The first cause is kept, as later ones only follow from it. The false returned lets callers
    // fail and leave in one statement.
    if (FState != State::Failed)
        FError = std::move(why);
    FState = State::Failed;
    return false;
}

void RangeResponse::Header(std::string_view line)
{
    line = Trimmed(line);
    if (line.starts_with("HTTP/")) {
        // A new answer (after a 100 Continue, say): what the last one said no longer holds.
        *this = RangeResponse(FObjectSize);
        // The three characters after the first space are the status: "HTTP/1.1 206 Partial
        // Content" gives 206.
        const size_t space = line.find(' ');
        uint64_t status = 0;
        if (space == std::string_view::npos || !Number(line.substr(space + 1, 3), status))
            Fail("The server's answer has no status");
        FStatus = static_cast<int>(status);
        return;
    }
    std::string_view value;
    // Content-Range counts only after a 206 status line. One that TakeRange refuses leaves
    // FHaveRange false, which fails the answer in StartBody unless it is multipart.
    if (HeaderValue(line, "Content-Type", value))
        FBoundary = BoundaryOf(value);
    else if (HeaderValue(line, "Content-Range", value) && FStatus == 206)
        FHaveRange = TakeRange(value);
}

// "bytes FIRST-LAST/TOTAL" within the object: FRange, false when not.
bool RangeResponse::TakeRange(std::string_view value)
{
    if (!StartsWithNoCase(value, "bytes "))
        return false;
    value.remove_prefix(6);
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash || !Number(value.substr(0, dash), first)
        || !Number(value.substr(dash + 1, slash - dash - 1), last) || last < first)
        return false;
    const std::string_view totalText = value.substr(slash + 1);
    // A total of "*" means the server does not state the size; a stated one must match, or the
    // offsets would belong to a different object.
    if (totalText != "*" && (!Number(totalText, total) || total != FObjectSize))
        return false;
    if (last >= FObjectSize)
        return false;
    // LAST is inclusive, so 100-199 is 100 bytes. The checks above keep the length at 1 or more
    // and the addition from overflowing.
    FRange = ByteRange{first, last - first + 1};
    FDelivered = 0;
    return true;
}

bool RangeResponse::StartBody()
{
    if (FStatus == 200)
        return Fail("The server sent the whole object instead of the ranges asked for");
    if (FStatus != 206)
        return Fail("The server answered " + std::to_string(FStatus) + " to a request for ranges");
    // A boundary decides for multipart even if a Content-Range header came too; each part then has
    // to name its own range.
    if (!FBoundary.empty()) {
        FState = State::Preamble;
        return true;
    }
    if (!FHaveRange)
        return Fail("The server's partial answer names no range of the object");
    FState = State::SingleData;
    return true;
}

// The next line of a multipart answer's framing into `line` (without its end); false while
// the line is not complete yet.
bool RangeResponse::ReadLine(std::string_view& bytes, std::string& line)
{
    const size_t end = bytes.find('\n');
    const size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    // A line may be split between two calls, so its start waits in FLine. The limit below keeps a
    // line that never ends from growing without bound.
    FLine.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (FLine.size() > MaxLineLength)
        return Fail("A line of the server's answer is too long");
    if (end == std::string_view::npos)
        return false;
    line = std::string(Trimmed(FLine));
    FLine.clear();
    return true;
}

bool RangeResponse::OnMultipartLine(const std::string& line)
{
    const std::string delimiter = "--" + FBoundary;
    switch (FState) {
    case State::Preamble:
    case State::AfterPart:
        // The closing delimiter counts only after a part, so an answer with no parts fails. Empty
        // lines pass, because the line end before a delimiter arrives here as one.
        if (line == delimiter) {
            FState = State::PartHeaders;
            FLines = 0;
            FPartHasRange = false;
        } else if (line == delimiter + "--" && FState == State::AfterPart) {
            FState = State::Done;
        } else if (!line.empty()) {
            // Only the line ends around a delimiter; servers send no preamble.
            return Fail("The server's answer does not separate its parts as announced");
        }
        return true;
    case State::PartHeaders: {
        // The blank line that ends the headers is counted too, so a part may have at most 31
        // headers.
        if (++FLines > MaxLinesPerPart)
            return Fail("A part of the server's answer has too many headers");
        if (line.empty()) {
            if (!FPartHasRange)
                return Fail("A part of the server's answer names no range of the object");
            FState = State::PartData;
            return true;
        }
        std::string_view value;
        if (HeaderValue(line, "Content-Range", value)) {
            if (!TakeRange(value))
                return Fail("A part of the server's answer names a range outside the object");
            FPartHasRange = true;
        }
        return true;
    }
    default:
        return true;
    }
}

bool RangeResponse::Body(std::string_view bytes, const Sink& sink)
{
    if (FState == State::Headers && !StartBody())
        return false;
    while (!bytes.empty()) {
        switch (FState) {
        case State::SingleData:
        case State::PartData: {
            const uint64_t left = FRange.length - FDelivered;
            if (left == 0 && FState == State::SingleData)
                return Fail("The server sent more than the range it announced");
            // Never takes more than the range has left: with 60 bytes left and 80 received, 60 go
            // to the sink and the other 20 are read as framing on the next turn.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, bytes.size()));
            if (!sink(FRange.first + FDelivered, bytes.substr(0, n)))
                return Fail("The bytes received were refused");
            FDelivered += n;
            bytes.remove_prefix(n);
            if (FState == State::PartData && FDelivered == FRange.length)
                FState = State::AfterPart;
            break;
        }
        case State::Preamble:
        case State::PartHeaders:
        case State::AfterPart: {
            std::string line;
            // False here means either a line still incomplete, which is no error, or one too long;
            // the state tells them apart.
            if (!ReadLine(bytes, line))
                return FState != State::Failed;
            if (!OnMultipartLine(line))
                return false;
            break;
        }
        case State::Done:
            return true; // the epilogue, if any, means nothing
        case State::Headers:
        case State::Failed:
            return false;
        }
    }
    return true;
}

bool RangeResponse::Complete() const
{
    // A multipart answer cut off before its closing delimiter is incomplete even if the last
    // part's bytes all arrived. So is one whose body never began.
    switch (FState) {
    case State::SingleData:
        return FDelivered == FRange.length;
    case State::Done:
        return true;
    default:
        return false;
    }
}
