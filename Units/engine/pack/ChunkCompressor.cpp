/*
 * Sets up one zstd context and reuses it for every chunk. The parameters set in the constructor
 * stay with the context, so each Compress call starts a new frame with the same settings.
 */
#include "Units/engine/pack/ChunkCompressor.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/PackFormat.h"

namespace {

void Check(size_t result)
{
    if (ZSTD_isError(result))
        throw Exception(std::string("zstd: ") + ZSTD_getErrorName(result));
}

} // namespace

ChunkCompressor::ChunkCompressor(int level) : FContext(ZSTD_createCCtx())
{
    if (!FContext)
        throw Exception("zstd: cannot create a compression context");
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_compressionLevel, level));
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_windowLog, PackWindowLog));
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_checksumFlag, 0));
    // ChunkDecoder refuses a frame that does not declare its content size.
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_contentSizeFlag, 1));
    Check(ZSTD_CCtx_setParameter(FContext.get(), ZSTD_c_dictIDFlag, 0));
}

std::string ChunkCompressor::Compress(std::string_view chunk)
{
    // Room for the worst case, since incompressible input can grow; the excess is cut off
    // afterwards.
    std::string frame(ZSTD_compressBound(chunk.size()), '\0');
    const size_t size = ZSTD_compress2(FContext.get(), frame.data(), frame.size(), chunk.data(), chunk.size());
    Check(size);
    frame.resize(size);
    return frame;
}
