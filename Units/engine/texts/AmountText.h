#pragma once
// The amount line of a download: "12 MB of 300 MB (4%)", gigabytes with one decimal above
// 1 000 000 000 bytes.
#include "Platform/Text.h"

#include <cstdint>

String AmountText(int64_t receivedBytes, int64_t totalBytes);
// One amount as the line shows it: "300 MB", "2.5 GB".
String AmountOfBytes(int64_t bytes);
