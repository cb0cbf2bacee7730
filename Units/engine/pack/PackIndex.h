#pragma once
// A pack's header and index (PackFormat.h), read with every number bounded before anything
// is allocated, and written.
//
//   PackHeader header = ReadPackHeader(first20Bytes);       // how long the index is
//   PackIndex index = ReadPackIndex(headerAndIndexBytes);   // every chunk's place
//   for (const PackChunk& chunk : index.chunks) ... bytes [chunk.offset, + chunk.compressedSize)
//                                                   of the pack decode to the file's
//                                                   [chunk.position, + chunk.size) ...
#include "Units/engine/pack/ChunkHash.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PackChunk {
    uint64_t offset = 0;   // where its compressed bytes start in the pack
    uint64_t position = 0; // where its bytes start in the file
    uint32_t size = 0;     // uncompressed
    uint32_t compressedSize = 0;
    ChunkHash hash{};
};

struct PackHeader {
    uint64_t fileSize = 0;
    uint64_t chunkCount = 0;
    uint64_t indexBytes = 0; // the header and index's length: where the first chunk starts
};

struct PackIndex {
    PackHeader header;
    std::vector<PackChunk> chunks;

    // The whole pack's length: the header and index, and every chunk.
    uint64_t PackSize() const;
};

// The largest compressed size an index may give a chunk: zstd's bound for the largest chunk.
uint32_t MaxCompressedChunk();

// The header from the first PackHeaderBytes of bytes (more may follow). Throws Exception
// when they are too few, the magic or version is not this format's, or the chunk count
// exceeds MaxPackChunks or cannot make a file of the size given.
PackHeader ReadPackHeader(std::string_view bytes);

// The header and index, which must be exactly the bytes given. Throws Exception as
// ReadPackHeader does, and when an entry's size is 0 or above the chunk limit, its
// compressed size is 0 or above MaxCompressedChunk, or the sizes do not add up to the file's.
PackIndex ReadPackIndex(std::string_view bytes);

// The header and index of a file of the given chunks (their offsets and positions are not
// read: they follow from the sizes).
std::string WritePackIndex(const std::vector<PackChunk>& chunks);
