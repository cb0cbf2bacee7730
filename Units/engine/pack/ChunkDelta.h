#pragma once
// A chunk written against the chunk it replaced: one zstd frame made with the old chunk as
// its prefix (ZSTD_CCtx_refPrefix), so an edit of a few KiB costs about that much, and read
// back only when it is exactly the chunk the pack's index names.
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/ZstdContexts.h"

#include <string>
#include <string_view>

class DeltaCompressor {
public:
    // Throws Exception when zstd cannot set up the level.
    explicit DeltaCompressor(int level);

    // The frame that makes chunk from reference. Throws Exception when zstd fails.
    std::string Compress(std::string_view chunk, std::string_view reference);

private:
    ZstdCompressContext FContext;
};

class DeltaDecoder {
public:
    DeltaDecoder();

    // The chunk's bytes into out (replacing what it held) from frame and reference. Throws
    // Exception when the frame is not one frame declaring the chunk's size, the reference is
    // out of bounds, or the result's ChunkHash is not the chunk's. out never grows past the
    // chunk's size.
    void Decode(std::string_view frame, std::string_view reference, const PackChunk& chunk, std::string& out);

private:
    ZstdDecompressContext FContext;
};
