#include "Units/engine/transfer/DecodedSizeLimit.h"

#include <algorithm>

uint64_t DecodedSizeLimit(const File& entry)
{
    if (entry.bytes)
        return *entry.bytes;
    constexpr uint64_t ratio = 1000;
    constexpr uint64_t slack = 1ull << 20;
    constexpr uint64_t cap = 4ull << 30;
    // A size of -1 (an entry found up to date) or 0 counts as none.
    const auto size = static_cast<uint64_t>(std::max<int64_t>(entry.size, 0));
    return size >= (cap - slack) / ratio ? cap : std::min(cap, size * ratio + slack);
}
