/*
 * Works out a transfer's mean speed from counter ticks and writes a speed in the unit that suits
 * its size.
 */
#include "Units/engine/texts/SpeedText.h"

#include "Platform/Counter.h"

#include <cstdio>

String FormatSpeed(double bytesPerSecond)
{
    char text[64];
    if (bytesPerSecond < 1000)
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    else if (bytesPerSecond < 1000000)
        std::snprintf(text, sizeof text, "%.0f KB/s", bytesPerSecond * 0.001);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond * 1e-6);
    return Utf8ToUtf16(text);
}

// Ticks over CounterFrequency() are seconds: 3 000 000 bytes in two seconds give 1 500 000.
double BytesPerSecond(int64_t bytes, int64_t ticks)
{
    if (ticks <= 0)
        return 0;
    return static_cast<double>(bytes) / (static_cast<double>(ticks) / static_cast<double>(CounterFrequency()));
}
