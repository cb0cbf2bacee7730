// The skin pack's format: the digest check, the table walked backwards and the PNG
// streams it points at. The input is tried both as a whole pack and as a body, since a
// fuzzer rarely forges a SHA-1 digest.
#include "Units/pngpack/PngpackFormat.h"

#include <cstdint>
#include <string_view>

namespace {

void ReadBody(std::string_view body)
{
    const std::optional<std::vector<TEntry>> table = ReadTable(body);
    if (!table)
        return;
    for (const TEntry& entry : *table) {
        if (entry.offset > body.size())
            continue;
        if (const std::optional<PngInfo> png = ReadPngInfo(body.substr(entry.offset)))
            if (png->size > body.size() - entry.offset)
                __builtin_trap(); // a stream never reaches past the body
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> body = UnpackBody(input))
        ReadBody(*body);
    ReadBody(input);
    return 0;
}
