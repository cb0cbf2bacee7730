/*
 * Turns the text attributes of a manifest entry into digests and a byte count, and defines the
 * marker that closes a list; malformed text shows in the return value, except in HashOrThrow,
 * which throws.
 */
#include "Units/engine/manifest/FileRecord.h"

#include "Platform/Digits.h"
#include "Platform/Exception.h"

#include <utility>

namespace {

int HexValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

const File endMarker{.size = -1};

Md5Digest HashOrThrow(std::string_view text)
{
    Md5Digest hash{};
    if (!HashFromText(text, hash))
        throw Exception("Invalid hash: " + std::string(text));
    return hash;
}

bool HashFromText(std::string_view text, Md5Digest& hash)
{
    if (text.size() < 32)
        return false;
    // Filled apart from hash, so that the caller's value stays unchanged when a later digit is
    // invalid.
    Md5Digest bytes{};
    for (size_t i = 0; i < 16; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit is the high half: "a7" gives 16 * 10 + 7 = 167.
        bytes[i] = static_cast<uint8_t>(16 * high + low);
    }
    hash = bytes;
    return true;
}

std::optional<Sha256Digest> Sha256FromText(std::string_view text)
{
    // The exact length keeps both indices below inside the text: the last pair is 62 and 63.
    if (text.size() != 64)
        return std::nullopt;
    Sha256Digest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<uint8_t>(16 * high + low);
    }
    return digest;
}

std::optional<uint64_t> BytesFromText(std::string_view text)
{
    return ParseDecimal<uint64_t>(text);
}
