#include "Platform/Strings.h"

#include "Platform/ResourceArchive.h"

#include <cstdlib>
#include <string_view>

String LoadStr(int id)
{
    const std::optional<std::string> text = FindResource(ResourceKey::Str(id));
    return text ? Utf8ToUtf16(*text) : String();
}

std::vector<String> LoadLanguage(int base)
{
    std::vector<String> strings;
    for (int offset = 0; offset < LanguageSpan; ++offset) {
        String text = LoadStr(base + offset);
        if (text.empty())
            continue;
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
    return text.substr(0, mark) + value + text.substr(mark + 2);
}

int LocaleLanguageBase()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        return std::string_view(value).starts_with("ar") && !LoadStr(100).empty() ? 100 : 0;
    }
    return 0;
}
