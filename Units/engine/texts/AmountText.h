#pragma once
// The amount line: of the files, "12 MB of 300 MB (4%)", gigabytes with one decimal above
// 1 000 000 000 bytes ("1.2 GB of 2.5 GB (48%)"); of the list, "0.3 MB of 1.2 MB".
#include "Platform/Text.h"

#include <cstdint>

String AmountText(int64_t receivedBytes, int64_t totalBytes);
// The same with the per cent of barPosition, where the bar holds a share it showed before
// the total grew.
String AmountText(int64_t receivedBytes, int64_t totalBytes, int64_t barPosition);
String ListAmountText(int64_t receivedBytes, int64_t totalBytes);
// One amount where no total is known, and in the project's own boxes: "512 kB", "12.4 MB",
// "2.5 GB".
String SizeText(int64_t bytes);
