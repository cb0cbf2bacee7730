#include "Units/engine/pack/ChunkCutter.h"

#include "Platform/Exception.h"

#include <array>
#include <bit>

namespace {

// splitmix64: 256 well-mixed 64-bit values from one fixed seed. Changing the seed or the
// generator changes every cut, so it is part of the pack format.
constexpr std::array<uint64_t, 256> MakeGearTable()
{
    std::array<uint64_t, 256> table{};
    uint64_t state = 0x5465727661A1C0DEull;
    for (uint64_t& value : table) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        value = z ^ (z >> 31);
    }
    return table;
}

constexpr std::array<uint64_t, 256> Gear = MakeGearTable();

// The hash shifts left by one bit per byte, so a byte has left it entirely 64 bytes later:
// its top bits depend on the last 64 bytes, the most of any bits. The masks take the top
// `bits` bits.
constexpr uint64_t TopBits(unsigned bits) { return bits == 0 ? 0 : ~uint64_t{0} << (64 - bits); }

// Bytes that have left the hash by the time the chunk may end need not be hashed at all.
constexpr uint32_t HashWindow = 64;

} // namespace

ChunkCutter::ChunkCutter(ChunkLimits limits) : FLimits(limits)
{
    if (limits.min < HashWindow || limits.min > limits.average || limits.average > limits.max || limits.average < 256
        || !std::has_single_bit(limits.average))
        throw Exception("Invalid chunk limits");
    // Two bits harder before the average, two easier after it: chunk lengths stay closer to
    // the average than with one mask.
    const unsigned bits = static_cast<unsigned>(std::countr_zero(limits.average));
    FMaskHard = TopBits(bits + 2);
    FMaskEasy = TopBits(bits - 2);
}

ChunkCutter::Step ChunkCutter::Take(const void* data, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t i = 0;
    // Before the minimum no cut is taken, and bytes more than HashWindow before it do not
    // reach the hash: skip them.
    const uint32_t skipTo = FLimits.min - HashWindow;
    if (FLength < skipTo) {
        const size_t skip = std::min<size_t>(n, skipTo - FLength);
        i = skip;
        FLength += static_cast<uint32_t>(skip);
        FHash = 0;
    }
    uint64_t hash = FHash;
    uint32_t length = FLength;
    Step step;
    for (; i < n; ++i) {
        hash = (hash << 1) + Gear[bytes[i]];
        ++length;
        if (length < FLimits.min)
            continue;
        const uint64_t mask = length < FLimits.average ? FMaskHard : FMaskEasy;
        if ((hash & mask) == 0 || length >= FLimits.max) {
            step.chunkEnds = true;
            ++i;
            break;
        }
    }
    step.taken = i;
    if (step.chunkEnds) {
        FHash = 0;
        FLength = 0;
    } else {
        FHash = hash;
        FLength = length;
    }
    return step;
}
