#include "Units/engine/texts/AmountText.h"

#include <cstdio>
#include <string>

namespace {

std::string Size(int64_t bytes, const char* megabytes, const char* gigabytes)
{
    char text[64];
    if (bytes <= 1000000000)
        std::snprintf(text, sizeof text, megabytes, bytes * 1e-6);
    else
        std::snprintf(text, sizeof text, gigabytes, bytes * 1e-9);
    return text;
}

} // namespace

String AmountText(int64_t receivedBytes, int64_t totalBytes)
{
    // Nothing to receive is all received, not a division by zero.
    const int64_t percent = totalBytes == 0 ? 100 : receivedBytes * 100 / totalBytes;
    char percentText[32];
    std::snprintf(percentText, sizeof percentText, " (%u%%)", static_cast<unsigned int>(percent));
    return Utf8ToUtf16(Size(receivedBytes, "%.0lf MB of ", "%.1lf GB of ") + Size(totalBytes, "%.0lf MB", "%.1lf GB") +
                       percentText);
}

String AmountOfBytes(int64_t bytes)
{
    return Utf8ToUtf16(Size(bytes, "%.0lf MB", "%.1lf GB"));
}
