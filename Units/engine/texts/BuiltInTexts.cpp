/*
 * Fills the gaps of a language's string table with the English texts compiled into the program.
 * The built-in table is parsed once, at the first lookup of an own offset, and kept in a vector
 * whose index 0 is OwnTextsStart. LanguageTexts merges it into a whole loaded language,
 * LanguageText falls back to it for one text; to both, an empty string means a missing one.
 */
#include "Units/engine/texts/BuiltInTexts.h"

#include "Platform/StringTable.h"
#include "Platform/Strings.h"

#include <string_view>

// The bytes of Resources/strings/lang0.txt, generated at configure time.
extern const char BuiltInEnglishTable[];

namespace {

const std::vector<String>& BuiltInEnglish()
{
    static const std::vector<String> texts = [] {
        std::vector<String> own(static_cast<size_t>(LanguageSpan - OwnTextsStart));
        for (const TableText& text : ParseStringTable(std::string_view(BuiltInEnglishTable)))
            if (text.offset >= OwnTextsStart && text.offset < LanguageSpan)
                own[static_cast<size_t>(text.offset - OwnTextsStart)] = Utf8ToUtf16(text.text);
        return own;
    }();
    return texts;
}

} // namespace

String BuiltInText(int32_t offset)
{
    if (offset < OwnTextsStart || offset >= LanguageSpan)
        return String();
    return BuiltInEnglish()[static_cast<size_t>(offset - OwnTextsStart)];
}

std::vector<String> LanguageTexts(int base)
{
    std::vector<String> strings = LoadLanguage(base);
    for (int32_t offset = OwnTextsStart; offset < LanguageSpan; ++offset) {
        String text = BuiltInText(offset);
        if (text.empty())
            continue;
        // A loaded table may end before this offset; the entries that resize adds in between stay
        // empty.
        if (strings.size() <= static_cast<size_t>(offset))
            strings.resize(static_cast<size_t>(offset) + 1);
        if (strings[static_cast<size_t>(offset)].empty())
            strings[static_cast<size_t>(offset)] = std::move(text);
    }
    return strings;
}

String LanguageText(int base, int32_t offset)
{
    const int id = StringId(base, offset);
    String text = id < 0 ? String() : LoadStr(id);
    return text.empty() ? BuiltInText(offset) : text;
}
