#include "Units/engine/manifest/ReleaseProduct.h"

#include "Platform/Text.h"

#include <algorithm>

std::string ProductNameFault(std::string_view name)
{
    if (name.empty())
        return "the product name is empty";
    if (name.size() > MaxProductNameLength)
        return "the product name is longer than " + std::to_string(MaxProductNameLength) + " bytes";
    const String text = Utf8ToUtf16(name);
    if (Utf16ToUtf8(text) != name)
        return "the product name is not UTF-8";
    // Control characters would bend the lines of a message or of packwright --show; quotes
    // and angle brackets would stand as escapes in the list, whose signed bytes should show
    // the name as it was typed.
    const bool unprintable = std::any_of(text.begin(), text.end(), [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == u'"' || c == u'\'' || c == u'<' || c == u'>';
    });
    if (unprintable)
        return "the product name must not hold control characters, quotes or angle brackets";
    if (name.front() == ' ' || name.back() == ' ')
        return "the product name must not begin or end with a blank";
    return std::string();
}

bool ForProduct(const pugi::xml_node& release, std::string_view expected)
{
    if (expected.empty())
        return true;
    const pugi::xml_attribute product = release.attribute("product");
    return product && std::string_view(product.value()) == expected;
}
