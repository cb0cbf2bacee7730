#pragma once
// String-table resources of the running executable.
#include "Platform/Text.h"

#include <vector>

// The text of string identifier id; empty when there is none.
String LoadStr(int id);

// The highest offset from a language's base that a table may use.
inline constexpr int LanguageSpan = 2000;

// Identifiers base to base + LanguageSpan - 1; index = offset from base, up to the last
// text the table has (an offset it lacks is an empty text).
std::vector<String> LoadLanguage(int base);

// A language string with its value: the value takes the place of the first "%s", or
// follows the text when it has none (the English texts end with a space instead).
String FormatStr(const String& text, const String& value);

// The language the user's locale asks for: 100 (Arabic) when the first non-empty of
// LC_ALL, LC_MESSAGES and LANG begins with "ar" and that language exists, else 0.
int LocaleLanguageBase();
