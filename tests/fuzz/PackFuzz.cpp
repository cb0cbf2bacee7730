// A pack as an updater reads it: the header, the index it announces, then every chunk whose
// bytes the input holds, decoded and checked against the index.
#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkDecoder.h"
#include "Units/engine/pack/PackIndex.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view pack(reinterpret_cast<const char*>(data), size);
    try {
        const PackHeader header = ReadPackHeader(pack);
        if (header.indexBytes > pack.size())
            return 0;
        const PackIndex index = ReadPackIndex(pack.substr(0, header.indexBytes));
        ChunkDecoder decoder;
        std::string bytes;
        for (const PackChunk& chunk : index.chunks) {
            if (chunk.offset + chunk.compressedSize > pack.size())
                break;
            decoder.Decode(pack.substr(chunk.offset, chunk.compressedSize), chunk, bytes);
        }
    } catch (const Exception&) {
        // Refused: what the updater does with a hostile pack (it falls back to the object).
    }
    return 0;
}
