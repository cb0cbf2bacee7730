#pragma once
// String-table resources of the running executable.
#include "Platform/Text.h"

#include <vector>

// The text of string identifier id; empty when there is none.
String LoadStr(int id);

// A language is a run of texts from its base (a multiple of 100) on, offsets 0 to at most
// LanguageRun - 1, ending before the first missing or empty one. The project's own texts
// of a language lie beyond every language's run, at offsets OwnTextsStart to
// LanguageSpan - 1; each has a built-in English text for a table that lacks it
// (Units/engine/texts/BuiltInTexts.h).
inline constexpr int LanguageRun = 100;
inline constexpr int OwnTextsStart = 1000;
inline constexpr int LanguageSpan = 2000;
// Languages are the bases 0, 100, ... up to the first without a text, at most this one: the
// runs stay below the own texts of base 0.
inline constexpr int MaxLanguageBase = 900;

// The string identifier of a language's offset: base + offset within the run; the own texts
// of base b at b * 100 + offset, so that no two languages' texts meet (base 0 keeps
// identifier = offset). -1 for an offset in neither range.
int StringId(int base, int offset);

// The run of base (index = offset), then every own text the table has (an offset it
// lacks is an empty text).
std::vector<String> LoadLanguage(int base);

// A language string with its value: the value takes the place of the first "%s", or
// follows the text when it has none (the English texts end with a space instead).
String FormatStr(const String& text, const String& value);
