/*
 * Looks texts up by identifier in the running executable's resources; LoadLanguage goes through
 * the offsets and has StringId turn each into an identifier.
 */
#include "Platform/Strings.h"

#include "Platform/ResourceArchive.h"

String LoadStr(int id)
{
    const std::optional<std::string> text = FindResource(ResourceKey::Str(id));
    return text ? Utf8ToUtf16(*text) : String();
}

int StringId(int base, int offset)
{
    if (offset >= 0 && offset < LanguageRun)
        return base + offset;
    // Base 100 with offset 1005 gives 100 * 100 + 1005 = 11005.
    if (offset >= OwnTextsStart && offset < LanguageSpan)
        return base * 100 + offset;
    return -1;
}

std::vector<String> LoadLanguage(int base)
{
    std::vector<String> strings;
    for (int offset = 0; offset < LanguageRun; ++offset) {
        String text = LoadStr(StringId(base, offset));
        if (text.empty())
            break;
        strings.push_back(std::move(text));
    }
    for (int offset = OwnTextsStart; offset < LanguageSpan; ++offset) {
        String text = LoadStr(StringId(base, offset));
        if (text.empty())
            continue;
        // Fills the gap up to this offset with empty strings. Absent texts at the end add nothing,
        // so the size varies and an index must be checked against it.
        strings.resize(static_cast<size_t>(offset) + 1);
        strings.back() = std::move(text);
    }
    return strings;
}

String FormatStr(const String& text, const String& value)
{
    const size_t mark = text.find(u"%s");
    if (mark == String::npos)
        return text + value;
    // The value goes in as it is: a "%s" inside it is not replaced again.
    return text.substr(0, mark) + value + text.substr(mark + 2);
}
