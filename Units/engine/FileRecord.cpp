/*
 * Builds File records and turns hash text into digests; the constructor taking text goes through
 * HashOrThrow, so a bad hash throws before a record exists.
 */
#include "Units/engine/FileRecord.h"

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

Md5Digest HashOrThrow(std::string_view text)
{
    Md5Digest hash{};
    if (!HashFromText(text, hash))
        throw Exception("Invalid hash: " + std::string(text));
    return hash;
}

} // namespace

// An up-to-date entry also has size -1 but keeps its path, so the empty path marks the end.
const File endMarker(false, false, String(), Md5Digest{}, -1);

File::File(bool critical, bool once, String path, const Md5Digest& hash, int64_t size)
    : critical(critical), once(once), path(std::move(path)), hash(hash), size(size)
{
}

File::File(bool critical, bool once, String path, std::string_view hashText, int64_t size)
    : File(critical, once, std::move(path), HashOrThrow(hashText), size)
{
}

bool HashFromText(std::string_view text, Md5Digest& hash)
{
    if (text.size() < 32)
        return false;
    // Filled aside so that a failure halfway leaves the caller's hash untouched.
    Md5Digest bytes{};
    for (size_t i = 0; i < 16; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "7f" gives 16 * 7 + 15 = 127.
        bytes[i] = static_cast<uint8_t>(16 * high + low);
    }
    hash = bytes;
    return true;
}
