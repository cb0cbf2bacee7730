#pragma once
// A pack's chunk back to its bytes, accepted only when they are what the index says: one
// zstd frame of exactly the compressed size, declaring exactly the chunk's size, decoding
// to bytes whose ChunkHash is the entry's. The output never grows past the index's size (at
// most the chunk limit), whatever the frame claims.
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/ZstdContexts.h"

#include <string>
#include <string_view>

// Decodes frame, one zstd frame that must declare exactly the chunk's size, in one call into
// out (sized to the chunk: nothing the frame says is allocated), with whatever prefix the
// context holds. Empty when out then holds the chunk's bytes; else why it does not.
std::string ChunkFrameProblem(ZSTD_DCtx* context, std::string_view frame, const PackChunk& chunk, std::string& out);

class ChunkDecoder {
public:
    ChunkDecoder();

    // The chunk's bytes into out (replacing what it held). Throws Exception naming the
    // chunk's offset in the pack when the frame is not the chunk.
    void Decode(std::string_view frame, const PackChunk& chunk, std::string& out);

private:
    ZstdDecompressContext FContext;
};
