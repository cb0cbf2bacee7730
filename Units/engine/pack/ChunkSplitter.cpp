/*
 * Joins the pieces ChunkCutter takes from successive buffers into whole chunks. A view passed to
 * the callback is valid only during that call, because it points into the caller's buffer or into
 * FPending, which is cleared afterwards.
 */
#include "Units/engine/pack/ChunkSplitter.h"

#include <utility>

ChunkSplitter::ChunkSplitter(OnChunk onChunk, ChunkLimits limits) : FOnChunk(std::move(onChunk)), FCutter(limits)
{
    FPending.reserve(limits.max);
}

void ChunkSplitter::Feed(const char* data, size_t n)
{
    while (n > 0) {
        const ChunkCutter::Step step = FCutter.Take(data, n);
        if (!step.chunkEnds) {
            FPending.append(data, step.taken);
        } else if (FPending.empty()) {
            // A chunk inside one buffer is handed over from it, without a copy.
            FOnChunk(std::string_view(data, step.taken));
        } else {
            FPending.append(data, step.taken);
            FOnChunk(FPending);
            FPending.clear();
        }
        data += step.taken;
        n -= step.taken;
    }
}

void ChunkSplitter::Finish()
{
    // Nothing is pending when the stream was empty or ended exactly on a cut.
    if (!FPending.empty())
        FOnChunk(FPending);
    FPending.clear();
}
