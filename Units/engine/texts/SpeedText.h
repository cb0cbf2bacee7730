#pragma once
// The transfer speed as the status lines show it: decimal units, "%.0f B/s", "%.0f KB/s",
// "%.1f MB/s".
#include "Platform/Text.h"

String FormatSpeed(double bytesPerSecond);
