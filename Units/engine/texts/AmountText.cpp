/*
 * Formats byte counts in decimal units for the player, as UTF-16. Size and FilesSize choose the
 * unit and the decimals; SizeText and AmountText build on them, while ListAmountText keeps to
 * megabytes with one decimal for both amounts.
 */
#include "Units/engine/texts/AmountText.h"

#include <cstdio>
#include <string>

namespace {

std::string Size(int64_t bytes)
{
    char text[64];
    // 1 000 000 bytes already read "1.0 MB", but 1 000 000 000 still read "1000.0 MB".
    if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.0lf kB", static_cast<double>(bytes) * 1e-3);
    else if (bytes <= 1000000000)
        std::snprintf(text, sizeof text, "%.1lf MB", static_cast<double>(bytes) * 1e-6);
    else
        std::snprintf(text, sizeof text, "%.1lf GB", static_cast<double>(bytes) * 1e-9);
    return text;
}

// A files' amount: whole megabytes up to 1 000 000 000 bytes, gigabytes with one decimal
// above.
std::string FilesSize(int64_t bytes)
{
    char text[64];
    if (bytes <= 1000000000)
        std::snprintf(text, sizeof text, "%.0lf MB", static_cast<double>(bytes) * 1e-6);
    else
        std::snprintf(text, sizeof text, "%.1lf GB", static_cast<double>(bytes) * 1e-9);
    return text;
}

} // namespace

String SizeText(int64_t bytes)
{
    return Utf8ToUtf16(Size(bytes));
}

String AmountText(int64_t receivedBytes, int64_t totalBytes)
{
    return AmountText(receivedBytes, totalBytes, receivedBytes);
}

// The division drops the fraction: 299 MB of 300 MB give 99, so 100 appears only once barPosition
// reaches the total. The amounts shown come from receivedBytes, whatever barPosition says.
String AmountText(int64_t receivedBytes, int64_t totalBytes, int64_t barPosition)
{
    // Nothing to receive is all received, not a division by zero.
    const int64_t percent = totalBytes == 0 ? 100 : barPosition * 100 / totalBytes;
    char percentText[32];
    std::snprintf(percentText, sizeof percentText, " (%u%%)", static_cast<unsigned int>(percent));
    return Utf8ToUtf16(FilesSize(receivedBytes) + " of " + FilesSize(totalBytes) + percentText);
}

String ListAmountText(int64_t receivedBytes, int64_t totalBytes)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.1lf MB of %.1f MB", static_cast<double>(receivedBytes) * 1e-6,
                  static_cast<double>(totalBytes) * 1e-6);
    return Utf8ToUtf16(text);
}
