#include "Units/engine/pack/ChunkDecoder.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCutter.h"
#include "Units/engine/pack/PackFormat.h"

namespace {

[[noreturn]] void Refuse(const PackChunk& chunk, const std::string& reason)
{
    throw Exception("Damaged pack chunk at " + std::to_string(chunk.offset) + ": " + reason);
}

} // namespace

std::string ChunkFrameProblem(ZSTD_DCtx* context, std::string_view frame, const PackChunk& chunk, std::string& out)
{
    if (ZSTD_getFrameContentSize(frame.data(), frame.size()) != chunk.size)
        return "the frame does not declare the chunk's size";
    if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size())
        return "not exactly one frame";
    out.resize(chunk.size);
    const size_t size = ZSTD_decompressDCtx(context, out.data(), out.size(), frame.data(), frame.size());
    if (ZSTD_isError(size))
        return ZSTD_getErrorName(size);
    if (size != chunk.size)
        return "it decodes to another size";
    if (ChunkHashOf(out) != chunk.hash)
        return "its bytes do not match the index";
    return std::string();
}

ChunkDecoder::ChunkDecoder() : FContext(ZSTD_createDCtx())
{
    if (!FContext || ZSTD_isError(ZSTD_DCtx_setParameter(FContext.get(), ZSTD_d_windowLogMax, PackWindowLog)))
        throw Exception("zstd: cannot create a decompression context");
}

void ChunkDecoder::Decode(std::string_view frame, const PackChunk& chunk, std::string& out)
{
    // The index's own bounds (ReadPackIndex) hold for entries made elsewhere too.
    if (chunk.size == 0 || chunk.size > PackChunkLimits.max)
        Refuse(chunk, "its size is out of bounds");
    if (frame.size() != chunk.compressedSize)
        Refuse(chunk, std::to_string(frame.size()) + " bytes instead of " + std::to_string(chunk.compressedSize));
    // Decoding in one call into the chunk's own buffer needs no window buffer: the decoder
    // allocates nothing the frame could size. windowLogMax still refuses a frame no pack
    // writer makes, should it ever be decoded as a stream.
    if (const std::string problem = ChunkFrameProblem(FContext.get(), frame, chunk, out); !problem.empty())
        Refuse(chunk, problem);
}
