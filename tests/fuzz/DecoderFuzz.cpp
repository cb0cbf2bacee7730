// The download decoder: bzip2 streams back to back, cut into chunks, each entry written to
// a file. The first input byte chooses the chunk size; up to four entries are written.
#include "Units/engine/transfer/DownloadDecoder.h"

#include "Platform/FolderHandles.h"

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TempFolder folder;
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] * 16u;
    ++data;
    --size;

    DownloadDecoder decoder;
    int entries = 0;
    const auto atEnd = [&](const Md5Digest&) -> std::optional<std::string> {
        if (++entries == 4)
            return std::nullopt;
        return "entry" + std::to_string(entries);
    };
    FolderHandles folders(folder.Path());
    if (!decoder.Start(folders, "entry0"))
        __builtin_trap();
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(chunk, size - at);
        if (decoder.Decode(reinterpret_cast<const char*>(data) + at, n, atEnd) != DownloadDecoder::Outcome::Consumed)
            break;
        at += n;
    }
    decoder.Abort();
    return 0;
}
