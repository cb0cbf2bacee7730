/*
 * Reads a run of digits into 64 bits and applies a sign, saturating instead of wrapping.
 * ReadDigits reports length and overflow separately, so callers can tell no number from one too
 * large.
 */
#include "Platform/Digits.h"

namespace {

int DigitValue(char c, unsigned base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < static_cast<int>(base) ? v : -1;
}

} // namespace

DigitRun ReadDigits(std::string_view text, unsigned base)
{
    constexpr uint64_t highest = std::numeric_limits<uint64_t>::max();
    DigitRun run;
    for (; run.length < text.size(); ++run.length) {
        const int d = DigitValue(text[run.length], base);
        if (d < 0)
            break;
        // Digits after an overflow are still counted, so length covers the whole run.
        if (run.overflow)
            continue;
        // Tested before multiplying, which could wrap. In base 10, 1844674407370955161 can still
        // take a 5, but a 6 overflows.
        if (run.value > (highest - static_cast<uint64_t>(d)) / base) {
            run.overflow = true;
            run.value = highest;
        } else {
            run.value = run.value * base + static_cast<uint64_t>(d);
        }
    }
    return run;
}

int64_t SaturatedInt64(bool negative, const DigitRun& digits)
{
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    constexpr uint64_t highestMagnitude = static_cast<uint64_t>(highest);
    if (!negative)
        return digits.overflow || digits.value > highestMagnitude ? highest : static_cast<int64_t>(digits.value);
    // The lowest value's magnitude is one more than the highest's, and has no positive twin.
    if (digits.overflow || digits.value > highestMagnitude)
        return lowest;
    // The magnitude is at most the highest int64_t here, so neither the cast nor the negation can
    // overflow.
    return -static_cast<int64_t>(digits.value);
}
