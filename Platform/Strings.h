#pragma once
// String-table resources of the running executable.
#include "Platform/Text.h"

#include <vector>

// The text of string identifier id; empty when there is none.
String LoadStr(int id);

// Identifiers base, base + 1, ... up to the first empty text; index = offset from base.
std::vector<String> LoadLanguage(int base);

// A language string with its value: the value takes the place of the first "%s", or
// follows the text when it has none (the English texts end with a space instead).
String FormatStr(const String& text, const String& value);

// The language the user's locale asks for: 100 (Arabic) when the first non-empty of
// LC_ALL, LC_MESSAGES and LANG begins with "ar" and that language exists, else 0.
int LocaleLanguageBase();
