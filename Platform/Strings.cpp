#include "Platform/Strings.h"

#include "Platform/ResourceArchive.h"

String LoadStr(int id)
{
    const std::optional<std::string> text = FindResource(ResourceKey::Str(id));
    return text ? Utf8ToUtf16(*text) : String();
}

std::vector<String> LoadLanguage(int base)
{
    std::vector<String> strings;
    for (int id = base;; ++id) {
        String text = LoadStr(id);
        if (text.empty())
            break;
        strings.push_back(std::move(text));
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
