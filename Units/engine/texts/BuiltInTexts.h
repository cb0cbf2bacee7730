#pragma once
// The project's own texts (offsets from OwnTextsStart on) in English, built into the
// program from Resources/strings/lang0.txt: an executable whose string tables carry only
// the languages' runs (as a studio may write them) still shows every button and box with
// words.
#include "Platform/Text.h"

#include <cstdint>
#include <vector>

// The built-in English text of an own offset; empty for any other offset.
String BuiltInText(int32_t offset);

// The language of base as its table has it, every own text it lacks taken from the
// built-in English.
std::vector<String> LanguageTexts(int base);

// One text of the language of base: its table's, or the built-in English for an own text.
String LanguageText(int base, int32_t offset);
