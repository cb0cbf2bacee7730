#pragma once
// The zstd contexts a pack is written and read with, each freed with its owner.
#include <zstd.h>

#include <memory>

struct ZstdContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using ZstdCompressContext = std::unique_ptr<ZSTD_CCtx, ZstdContextFree>;
using ZstdDecompressContext = std::unique_ptr<ZSTD_DCtx, ZstdContextFree>;
