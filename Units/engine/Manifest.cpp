/*
 * Turns the manifest's XML text into File records. ParseManifest loads the document, TakeEntries
 * walks sibling elements and picks one set, and ReadEntry converts each picked element, using
 * ParseSize, IsSafePath and HashFromText. An entry that fails its path or hash check is left out
 * while the rest go on. ParseTimestamp and ManifestIsNewer deal with the manifest's time
 * separately.
 */
#include "Units/engine/Manifest.h"

#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Units/engine/DownloaderThread.h"
#include "Units/engine/MessageTexts.h"
#include "Units/engine/Utf8Buffers.h"

#include <bit>
#include <cstring>
#include <limits>

namespace {

// Gives -1 for a digit beyond the base too, so "1a" stops after the 1 in decimal.
int DigitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

} // namespace

int64_t ParseSize(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Accumulated as a negative number, whose range covers the smallest value.
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0)
            break;
        // Tested before multiplying, as signed overflow is undefined. In decimal, d = 8 allows
        // value down to -922337203685477580, d = 9 only to -922337203685477579.
        if (value < (lowest + d) / base)
            overflow = true;
        else
            value = value * base - d;
    }
    if (negative)
        return overflow ? lowest : value;
    // The lowest value has no positive counterpart, so negating it would overflow.
    if (overflow || value == lowest)
        return std::numeric_limits<int64_t>::max();
    return -value;
}

int64_t ParseTimestamp(std::string_view text)
{
    size_t first = 0;
    while (first < text.size() && text[first] == '0')
        ++first;
    // Zeros in front do not count: 16 further digits fill the 64 bits exactly, and the shift below
    // loses nothing but zeros.
    bool valid = !text.empty() && text.size() - first <= 16;
    uint64_t value = 0;
    for (size_t i = 0; valid && i < text.size(); ++i) {
        const int d = DigitValue(text[i], 16);
        valid = d >= 0;
        value = (value << 4) | static_cast<uint64_t>(d < 0 ? 0 : d);
    }
    if (!valid)
        throw Exception("'0x" + std::string(text) + "' is not a valid integer value");
    return static_cast<int64_t>(value);
}

bool ManifestIsNewer(int64_t manifestTime, int64_t storedTime)
{
    // A bit pattern that is a NaN as a double compares false on either side, so it never makes a
    // manifest newer.
    return std::bit_cast<double>(manifestTime) > std::bit_cast<double>(storedTime);
}

bool IsSafePath(const String& path)
{
    if (!path.empty() && IsSeparator(path.front()))
        return false;
    if (path.find(u':') != String::npos)
        return false;
    size_t start = 0;
    // Whole components are compared: a\..\b fails, a..b passes.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (path.compare(start, end - start, u"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

void ParseManifest(const std::string& body, pugi::xml_document& document)
{
    const size_t length = std::strlen(body.c_str());
    const pugi::xml_parse_result result = document.load_buffer(body.data(), length);
    if (!result) {
        // pugixml keeps the part parsed before the error, which must not pass for a complete list.
        document.reset();
        MessageBox(Utf8ToUtf16(result.description()), MsgTextXmlError, MsgIcon::Error);
    }
}

std::optional<File> ReadEntry(const pugi::xml_node& element)
{
    const bool critical = std::strcmp(element.name(), "critical") == 0;
    // Presence counts, not the value: once="0" sets it too.
    const bool once = static_cast<bool>(element.attribute("once"));
    String path = FromUtf8(element.attribute("path").value());
    if (!IsSafePath(path))
        return std::nullopt;
    Md5Digest hash{};
    // A missing attribute reads as empty text, so it is reported like a malformed hash.
    if (!HashFromText(element.attribute("hash").value(), hash)) {
        MessageBox(MsgTextInvalidHash + path, MsgTextXmlError, MsgIcon::Error);
        return std::nullopt;
    }
    return File{.critical = critical,
                .once = once,
                .path = std::move(path),
                .hash = hash,
                .size = ParseSize(element.attribute("size").value()),
                .sha256 = Sha256FromText(element.attribute("sha256").value())};
}

std::vector<File> TakeEntries(pugi::xml_node element, int32_t entrySet)
{
    std::vector<File> list;
    for (; element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element)
            continue;
        const bool critical = std::strcmp(element.name(), "critical") == 0;
        // An element not named critical belongs to the other set, whatever its name; an unknown
        // entrySet yields an empty list.
        const bool wanted = (entrySet == CriticalEntries && critical) || (entrySet == OtherEntries && !critical);
        if (!wanted)
            continue;
        if (std::optional<File> entry = ReadEntry(element))
            list.push_back(std::move(*entry));
    }
    return list;
}
