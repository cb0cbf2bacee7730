#pragma once
// One chunk compressed into one zstd frame, as a pack holds it: the format's window
// (PackWindowLog), the chunk's size in the frame header, no checksum (the index's hash of
// the uncompressed bytes checks it instead) and no dictionary.
#include "Units/engine/pack/ZstdContexts.h"

#include <string>
#include <string_view>

class ChunkCompressor {
public:
    // Throws Exception when zstd cannot set up the level.
    explicit ChunkCompressor(int level);

    // Throws Exception when zstd fails.
    std::string Compress(std::string_view chunk);

private:
    ZstdCompressContext FContext;
};
