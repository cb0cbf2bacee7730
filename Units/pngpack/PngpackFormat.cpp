/*
 * Reads and builds packs of PNG images. A pack is a body followed by the body's SHA-1 digest, with
 * the body XORed by that digest; the body holds the images one after another and then a table of
 * their ids and offsets. Reading goes through UnpackBody, then ReadTable; the table has no
 * lengths, but ReadPngInfo can find where an image ends.
 */
#include "Units/pngpack/PngpackFormat.h"

#include <openssl/sha.h>

namespace {

// The caller makes sure that four bytes are there. The casts to unsigned char keep bytes from 0x80
// up from being sign-extended.
uint32_t ReadLe32(std::string_view data, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(data[at]))
        | static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8
        | static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16
        | static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
}

uint32_t ReadBe32(std::string_view data, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) << 24
        | static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16
        | static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8
        | static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3]));
}

void AppendLe32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

constexpr std::string_view PngSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

PackDigest Sha1(std::string_view data)
{
    PackDigest digest{};
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return digest;
}

// XOR undoes itself, so the same call with the same digest both scrambles and restores; the digest
// repeats over the body's length.
void ScrambleBody(std::string& body, const PackDigest& digest)
{
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(static_cast<unsigned char>(body[i]) ^ digest[i % PackDigestSize]);
}

std::optional<std::string> UnpackBody(std::string_view pack)
{
    if (pack.size() < PackDigestSize)
        return std::nullopt;
    const size_t bodySize = pack.size() - PackDigestSize;
    PackDigest trailer{};
    for (size_t i = 0; i < PackDigestSize; ++i)
        trailer[i] = static_cast<unsigned char>(pack[bodySize + i]);
    std::string body(pack.substr(0, bodySize));
    ScrambleBody(body, trailer);
    // The digest is that of the plain body, so it can only be checked after unscrambling.
    if (Sha1(body) != trailer)
        return std::nullopt;
    return body;
}

// Walks the table backwards from the end of the body, as no count is stored. The first image
// starts at offset 0, which marks the table's first entry, so the entries come out last image
// first.
std::optional<std::vector<TEntry>> ReadTable(std::string_view body)
{
    std::vector<TEntry> entries;
    if (body.size() < PackEntrySize)
        return std::nullopt;
    size_t position = body.size() - PackEntrySize;
    for (;;) {
        const TEntry entry{static_cast<int32_t>(ReadLe32(body, position)), ReadLe32(body, position + 4),
                           ReadLe32(body, position + 8)};
        entries.push_back(entry);
        if (entry.offset == 0)
            return entries;
        // Checked before the subtraction, since position is unsigned and would wrap round.
        if (position < PackEntrySize)
            return std::nullopt;
        position -= PackEntrySize;
    }
}

std::string BuildPack(const std::vector<PackImage>& images)
{
    std::string body;
    std::vector<TEntry> entries;
    for (const PackImage& image : images) {
        // The offset is the body's size before the image is added: images of 100 and 50 bytes get
        // 0 and 100.
        entries.push_back({image.id, 0, static_cast<uint32_t>(body.size())});
        body += image.png;
    }
    for (const TEntry& entry : entries) {
        AppendLe32(body, static_cast<uint32_t>(entry.id));
        AppendLe32(body, entry.reserved);
        AppendLe32(body, entry.offset);
    }
    // Taken before scrambling, as UnpackBody compares it with the restored body.
    const PackDigest digest = Sha1(body);
    ScrambleBody(body, digest);
    body.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return body;
}

// Walks the chunks up to IEND, so data may go on after the image. Chunk checksums are not
// compared.
std::optional<PngInfo> ReadPngInfo(std::string_view data)
{
    if (data.substr(0, PngSignature.size()) != PngSignature)
        return std::nullopt;
    PngInfo info;
    size_t at = PngSignature.size();
    bool first = true;
    for (;;) {
        // Twelve bytes are a chunk's length, type and checksum, four each.
        if (data.size() - at < 12)
            return std::nullopt;
        const uint32_t length = ReadBe32(data, at);
        const std::string_view type = data.substr(at + 4, 4);
        // Compared by subtraction, which the check above keeps from wrapping, so a huge length
        // cannot overflow a sum.
        if (length > data.size() - at - 12)
            return std::nullopt;
        if (first) {
            // The required 13 bytes also guarantee that width and height lie within data.
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            info.width = ReadBe32(data, at + 8);
            info.height = ReadBe32(data, at + 12);
            first = false;
        }
        // After the signature and IHDR, at is 8 + 12 + 13 = 33.
        at += 12 + length;
        if (type == "IEND") {
            info.size = at;
            return info;
        }
    }
}
