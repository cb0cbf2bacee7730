#pragma once
// A stream cut into chunks (ChunkCutter), each handed over whole: feed the stream in
// buffers of any size, and every chunk arrives as one run of bytes. At most one chunk is
// held (the limit's 256 KiB), so a file of any size is cut in that memory.
//
//   ChunkSplitter splitter([&](std::string_view chunk) { ... });
//   while (... read a block ...) splitter.Feed(block, n);
//   splitter.Finish(); // hands over the last chunk
#include "Units/engine/pack/ChunkCutter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class ChunkSplitter {
public:
    using OnChunk = std::function<void(std::string_view chunk)>;
    explicit ChunkSplitter(OnChunk onChunk, ChunkLimits limits = PackChunkLimits);

    void Feed(const char* data, size_t n);
    // Hands over the bytes after the last cut, if any, as the last chunk.
    void Finish();

private:
    OnChunk FOnChunk;
    ChunkCutter FCutter;
    std::string FPending; // the current chunk's bytes from earlier buffers
};
