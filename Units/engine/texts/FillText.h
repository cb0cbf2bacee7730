#pragma once
// A language string with its markers filled: each "%s" or "%d" takes the next value, in
// order (the translations keep the markers' order). Markers without a value stay.
#include "Platform/Text.h"

#include <initializer_list>

String FillText(const String& text, std::initializer_list<String> values);
