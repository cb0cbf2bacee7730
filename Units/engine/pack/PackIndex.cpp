/*
 * Reads and writes the header and index of a pack, refusing by exception what is out of bounds.
 * ReadPackHeader alone tells how long the index is, so a caller can read the first bytes, then
 * fetch exactly that many for ReadPackIndex, which checks the header again. Each chunk's place in
 * the pack and in the file is not stored but summed up while reading.
 */
#include "Units/engine/pack/PackIndex.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCutter.h"
#include "Units/engine/pack/PackFormat.h"

#include <zstd.h>

#include <algorithm>

namespace {

[[noreturn]] void Refuse(const std::string& reason) { throw Exception("Invalid pack index: " + reason); }

} // namespace

// Chunks lie back to back, so the end of the last one is the end of the pack; an empty file's pack
// is its header alone.
uint64_t PackIndex::PackSize() const
{
    return chunks.empty() ? header.indexBytes : chunks.back().offset + chunks.back().compressedSize;
}

// The most zstd can need for a chunk of the largest size, even when its bytes do not compress.
uint32_t MaxCompressedChunk() { return static_cast<uint32_t>(ZSTD_COMPRESSBOUND(PackChunkLimits.max)); }

// Looks at the header's bytes only and accepts longer input, so ReadPackIndex can pass the whole
// index.
PackHeader ReadPackHeader(std::string_view bytes)
{
    if (bytes.size() < PackHeaderBytes)
        Refuse("shorter than its header");
    if (bytes.substr(0, PackMagic.size()) != PackMagic)
        Refuse("not a pack");
    if (const uint64_t version = ReadLittleEndian(bytes, 4, 4); version != PackVersion)
        Refuse("version " + std::to_string(version));
    PackHeader header;
    header.fileSize = ReadLittleEndian(bytes, 8, 8);
    header.chunkCount = ReadLittleEndian(bytes, 16, 4);
    // Comes before the count is multiplied below and before ReadPackIndex reserves memory for it.
    if (header.chunkCount > MaxPackChunks)
        Refuse(std::to_string(header.chunkCount) + " chunks");
    // Every chunk holds at least a byte and at most the limit.
    if (header.fileSize < header.chunkCount || header.fileSize > header.chunkCount * PackChunkLimits.max)
        Refuse(std::to_string(header.chunkCount) + " chunks cannot make " + std::to_string(header.fileSize) + " bytes");
    // Three chunks give 20 + 3 * 24 = 92 bytes.
    header.indexBytes = PackIndexBytes(header.chunkCount);
    return header;
}

PackIndex ReadPackIndex(std::string_view bytes)
{
    PackIndex index;
    index.header = ReadPackHeader(bytes);
    // An exact match makes the loop below end on an entry's boundary, so its reads need no check
    // of their own.
    if (bytes.size() != index.header.indexBytes)
        Refuse(std::to_string(bytes.size()) + " bytes for " + std::to_string(index.header.chunkCount) + " chunks");
    index.chunks.reserve(index.header.chunkCount);
    // Two chunks of 100 and 200 bytes, compressed to 60 and 80, have an index of 68 bytes: their
    // offsets are 68 and 128, their positions 0 and 100.
    uint64_t offset = index.header.indexBytes;
    uint64_t position = 0;
    for (size_t at = PackHeaderBytes; at < bytes.size(); at += PackIndexEntryBytes) {
        PackChunk chunk;
        chunk.offset = offset;
        chunk.position = position;
        chunk.size = static_cast<uint32_t>(ReadLittleEndian(bytes, at, 4));
        chunk.compressedSize = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 4, 4));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), chunk.hash.size(), chunk.hash.begin());
        // Refusing empty chunks also makes the positions rise strictly, and the binary search in
        // DeltaWriter's References relies on their order.
        if (chunk.size == 0 || chunk.size > PackChunkLimits.max)
            Refuse("a chunk of " + std::to_string(chunk.size) + " bytes");
        if (chunk.compressedSize == 0 || chunk.compressedSize > MaxCompressedChunk())
            Refuse("a chunk compressed to " + std::to_string(chunk.compressedSize) + " bytes");
        offset += chunk.compressedSize;
        position += chunk.size;
        index.chunks.push_back(chunk);
    }
    if (position != index.header.fileSize)
        Refuse("chunks of " + std::to_string(position) + " bytes for a file of " + std::to_string(index.header.fileSize));
    return index;
}

// Uses only size, compressedSize and hash; offset and position may be unset, as a reader works
// them out again from the order of the chunks.
std::string WritePackIndex(const std::vector<PackChunk>& chunks)
{
    // The same limit ReadPackHeader applies, so no index is written that would be refused for its
    // count.
    if (chunks.size() > MaxPackChunks)
        throw Exception("A file of " + std::to_string(chunks.size()) + " chunks is too large for a pack");
    uint64_t fileSize = 0;
    for (const PackChunk& chunk : chunks)
        fileSize += chunk.size;
    std::string bytes(PackMagic);
    bytes.reserve(PackIndexBytes(chunks.size()));
    WriteLittleEndian(bytes, PackVersion, 4);
    WriteLittleEndian(bytes, fileSize, 8);
    WriteLittleEndian(bytes, chunks.size(), 4);
    for (const PackChunk& chunk : chunks) {
        WriteLittleEndian(bytes, chunk.size, 4);
        WriteLittleEndian(bytes, chunk.compressedSize, 4);
        bytes.append(reinterpret_cast<const char*>(chunk.hash.data()), chunk.hash.size());
    }
    return bytes;
}
