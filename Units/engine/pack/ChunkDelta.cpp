#include "Units/engine/pack/ChunkDelta.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCutter.h"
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
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_contentSizeFlag, 1));
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_dictIDFlag, 0));
}

std::string DeltaCompressor::Compress(std::string_view chunk, std::string_view reference)
{
    // The prefix holds for the next frame only.
    Check(ZSTD_CCtx_refPrefix(FContext.get(), reference.data(), reference.size()));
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
    if (chunk.size == 0 || chunk.size > PackChunkLimits.max)
        Refuse(chunk, "its size is out of bounds");
    if (reference.empty() || reference.size() > PackChunkLimits.max)
        Refuse(chunk, "its reference is out of bounds");
    if (frame.empty() || frame.size() > MaxCompressedChunk())
        Refuse(chunk, "its size is out of bounds");
    if (ZSTD_getFrameContentSize(frame.data(), frame.size()) != chunk.size)
        Refuse(chunk, "the frame does not declare the chunk's size");
    if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size())
        Refuse(chunk, "not exactly one frame");
    // Decoded in one call into the chunk's own buffer: nothing the frame says is allocated.
    Check(ZSTD_DCtx_refPrefix(FContext.get(), reference.data(), reference.size()));
    out.resize(chunk.size);
    const size_t size = ZSTD_decompressDCtx(FContext.get(), out.data(), out.size(), frame.data(), frame.size());
    if (ZSTD_isError(size))
        Refuse(chunk, ZSTD_getErrorName(size));
    if (size != chunk.size)
        Refuse(chunk, "it decodes to another size");
    if (ChunkHashOf(out) != chunk.hash)
        Refuse(chunk, "its bytes do not match the index");
}
