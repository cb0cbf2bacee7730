/*
 * Writes a chunk as a zstd frame against a reference chunk and turns it back. The frame does not
 * carry the reference, so both sides must be given the same bytes. DeltaDecoder checks the sizes,
 * then leaves decoding and the hash check to ChunkFrameProblem, whose reason ends up in the
 * Exception.
 */
#include "Units/engine/pack/ChunkDelta.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCutter.h"
#include "Units/engine/pack/ChunkDecoder.h"
#include "Units/engine/pack/DeltaFormat.h"

namespace {

void Check(size_t result)
{
    if (ZSTD_isError(result))
        throw Exception(std::string("zstd: ") + ZSTD_getErrorName(result));
}

[[noreturn]] void Refuse(const PackChunk& chunk, const std::string& reason)
{
    throw Exception("Damaged delta of the chunk at " + std::to_string(chunk.position) + ": " + reason);
}

} // namespace

DeltaCompressor::DeltaCompressor(int level) : FContext(ZSTD_createCCtx())
{
    if (!FContext)
        throw Exception("zstd: cannot create a compression context");
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_compressionLevel, level));
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_windowLog, DeltaWindowLog));
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_checksumFlag, 0));
    // ChunkFrameProblem refuses a frame whose header does not declare the chunk's size, so it has
    // to be written.
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_contentSizeFlag, 1));
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_dictIDFlag, 0));
}

std::string DeltaCompressor::Compress(std::string_view chunk, std::string_view reference)
{
    // The prefix holds for the next frame only.
    Check(ZSTD_CCtx_refPrefix(FContext.get(), reference.data(), reference.size()));
    // The bound covers a chunk that does not compress at all; the string is cut to the bytes
    // written afterwards.
    std::string frame(ZSTD_compressBound(chunk.size()), '\0');
    const size_t size = ZSTD_compress2(FContext.get(), frame.data(), frame.size(), chunk.data(), chunk.size());
    Check(size);
    frame.resize(size);
    return frame;
}

DeltaDecoder::DeltaDecoder() : FContext(ZSTD_createDCtx())
{
    if (!FContext || ZSTD_isError(ZSTD_DCtx_setParameter(FContext.get(), ZSTD_d_windowLogMax, DeltaWindowLog)))
        throw Exception("zstd: cannot create a decompression context");
}

void DeltaDecoder::Decode(std::string_view frame, std::string_view reference, const PackChunk& chunk, std::string& out)
{
    // Comes before ChunkFrameProblem resizes out to chunk.size, so at most 256 KiB is allocated
    // for it.
    if (chunk.size == 0 || chunk.size > PackChunkLimits.max)
        Refuse(chunk, "its size is out of bounds");
    if (reference.empty() || reference.size() > PackChunkLimits.max)
        Refuse(chunk, "its reference is out of bounds");
    if (frame.empty() || frame.size() > MaxCompressedChunk())
        Refuse(chunk, "its size is out of bounds");
    // The prefix holds for the next frame only.
    Check(ZSTD_DCtx_refPrefix(FContext.get(), reference.data(), reference.size()));
    // The hash is compared after decoding into out, so out may hold wrong bytes when this throws.
    if (const std::string problem = ChunkFrameProblem(FContext.get(), frame, chunk, out); !problem.empty())
        Refuse(chunk, problem);
}
