#pragma once
// The engine's conversions between the manifest's UTF-8 and the system's UTF-16, with the
// fixed limits of their buffers: what does not fit is cut at a character boundary after a
// "Too long: " warning, told to boxes.
#include "Platform/Text.h"
#include "Units/engine/texts/BoxTeller.h"

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t FromUtf8Capacity = 8192; // UTF-16 units, terminator included
constexpr size_t ToUtf8Capacity = 4096;   // bytes, terminator included

String FromUtf8(std::string_view utf8, BoxTeller& boxes);
std::string ToUtf8(const String& text, BoxTeller& boxes);
