#pragma once
// The amount line of a download: "12.4 MB of 300.0 MB (4%)"; kilobytes below 1 MB
// ("512 kB"), gigabytes with one decimal above 1 000 000 000 bytes.
#include "Platform/Text.h"

#include <cstdint>

String AmountText(int64_t receivedBytes, int64_t totalBytes);
// One amount as the line shows it: "512 kB", "12.4 MB", "2.5 GB".
String SizeText(int64_t bytes);
