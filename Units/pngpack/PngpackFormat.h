#pragma once
// The skin pack's bytes, without Qt: shared by the updater's TPngPack and the pngpack tool.
//
//   pack    = scrambled body, then the SHA-1 digest of the unscrambled body (20 bytes)
//   body    = PNG streams one after the other (the first at 0), then the table
//   table   = 12-byte TEntry records, little-endian; the first has offset 0 and is the
//             only one that has; the table ends with the body and is read backwards
//   scramble: body byte i is stored XOR digest byte (i mod 20)
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TEntry {
    int32_t id = 0;
    uint32_t reserved = 0;
    uint32_t offset = 0;
};

constexpr size_t PackDigestSize = 20;
constexpr size_t PackEntrySize = 12;

using PackDigest = std::array<unsigned char, PackDigestSize>;

PackDigest Sha1(std::string_view data);

// XORs body byte i with digest byte (i mod 20); its own inverse.
void ScrambleBody(std::string& body, const PackDigest& digest);

// Unscrambles a pack and checks its digest; empty when the pack is shorter than its
// trailer or the digest does not match.
std::optional<std::string> UnpackBody(std::string_view pack);

// The table read backwards from the end of the body, last entry first and the entry of
// offset 0 last; empty when the walk reaches the start of the body without finding it.
std::optional<std::vector<TEntry>> ReadTable(std::string_view body);

struct PackImage {
    int32_t id = 0;
    std::string png; // one complete PNG stream
};

// The pack of these images, the first at offset 0, its entry first in the table.
std::string BuildPack(const std::vector<PackImage>& images);

struct PngInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t size = 0; // bytes from the signature to the end of the IEND chunk
};

// Reads the PNG signature, IHDR and the chunk sequence up to IEND at the start of data;
// empty when data does not start with a complete PNG stream.
std::optional<PngInfo> ReadPngInfo(std::string_view data);
