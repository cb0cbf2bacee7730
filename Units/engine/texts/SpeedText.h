#pragma once
// The transfer speed as the status lines show it: decimal units, "%.0f B/s", "%.0f KB/s",
// "%.1f MB/s".
#include "Platform/Text.h"

#include <cstdint>

String FormatSpeed(double bytesPerSecond);

// The mean speed of `bytes` that took `ticks` of the run's counter (Platform/Counter.h), in
// bytes a second; 0 for no time at all.
double BytesPerSecond(int64_t bytes, int64_t ticks);
