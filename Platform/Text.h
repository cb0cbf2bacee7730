#pragma once
// Text is UTF-16 inside the updater, as on the system it was designed for; file names,
// the manifest and requests are UTF-8. These are the plain, unbounded conversions.
#include <string>
#include <string_view>

using String = std::u16string;

// Invalid input sequences become U+FFFD; nothing is dropped silently.
String Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
