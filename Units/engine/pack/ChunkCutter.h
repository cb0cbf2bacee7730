#pragma once
// Content-defined chunking: where a stream of bytes is cut into the chunks of a pack.
//
// A cut depends only on the bytes just before it (a gear hash over the last 64 bytes), so
// an insertion or a deletion moves the cuts near it and leaves every other cut where the
// bytes around it are: most chunks of an edited file keep their bytes and their hash.
// Chunks are at least `min` bytes long and at most `max`; between them the cut is taken
// with a harder condition before `average` bytes and an easier one after it (normalized
// chunking), so chunk lengths cluster around the average.
//
// The cuts are the same on every run and machine: the gear table is made from a fixed seed,
// and a cut never depends on how the stream was split into buffers. The updater cuts its
// local files with the same limits as publish cut the release's, so the limits of a pack
// are fixed by its format version (PackChunkLimits).
//
//   ChunkCutter cutter;
//   while (n > 0) {
//       const ChunkCutter::Step step = cutter.Take(data, n);
//       ... the first step.taken bytes belong to the current chunk ...
//       if (step.chunkEnds) ... the current chunk is complete ...
//       data += step.taken; n -= step.taken;
//   }
//   ... at the end, bytes of an unfinished chunk (if any) are the last chunk ...
#include <cstddef>
#include <cstdint>

struct ChunkLimits {
    uint32_t min = 0;
    uint32_t average = 0; // a power of two
    uint32_t max = 0;
};

// The chunk sizes of the pack format: 16 KiB, 64 KiB, 256 KiB.
inline constexpr ChunkLimits PackChunkLimits{16 * 1024, 64 * 1024, 256 * 1024};

class ChunkCutter {
public:
    // Throws Exception when the limits are not min >= 64, min <= average <= max, average a
    // power of two from 256 on.
    explicit ChunkCutter(ChunkLimits limits = PackChunkLimits);

    struct Step {
        size_t taken = 0;      // bytes of the input that belong to the current chunk
        bool chunkEnds = false; // the current chunk ends with them; the next byte starts a new one
    };
    // Takes bytes of the stream from data on, up to the end of the current chunk.
    Step Take(const void* data, size_t n);

    // The length of the chunk taken so far (0 right after a cut).
    uint32_t Pending() const { return FLength; }

private:
    ChunkLimits FLimits;
    uint64_t FMaskHard = 0; // tested before the average length
    uint64_t FMaskEasy = 0; // tested from the average length on
    uint64_t FHash = 0;
    uint32_t FLength = 0;
};
