/*
 * Decides which website address the updater uses: the embedded one when it passes the checks, the
 * default one when none is embedded. A damaged address is not replaced by the default but shown in
 * a box and answered with false.
 */
#include "Units/engine/run/Settings.h"

#include "Platform/Exception.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/texts/PlayerMessages.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// The scheme's length when address starts with http:// or https:// (in any case), else 0.
size_t SchemeLength(std::string_view address)
{
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        // The size is tested first so that equal does not read past a short address. Only the
        // address's letters are lowered, as the schemes are lower-case already.
        const bool starts = address.size() >= scheme.size()
            && std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
        if (starts)
            return scheme.size();
    }
    return 0;
}

} // namespace

std::string WebsiteAddressFault(const std::string& address)
{
    const size_t scheme = SchemeLength(address);
    if (scheme == 0)
        return "the website address must start with http:// or https://";
    if (scheme == address.size() || address[scheme] == '/')
        return "the website address names no host";
    const bool blank = std::any_of(address.begin(), address.end(), [](char c) {
        // Without the cast, the bytes of UTF-8 letters could be negative and count as blanks.
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    if (blank)
        return "the website address must not hold blanks or control characters";
    return std::string();
}

String DecodeWebsite(const std::optional<std::string>& resource)
{
    if (!resource)
        return DefaultWebsiteAddress;
    if (!WebsiteAddressFault(*resource).empty())
        throw Exception("The website address is damaged. Please use packwright --website.");
    return Utf8ToUtf16(*resource);
}

bool LoadWebsite(BoxTeller& boxes)
{
    try {
        AppSettings.website = DecodeWebsite(FindResource(ResourceKey::Raw(WebsiteResourceId)));
        return true;
    } catch (const Exception& error) {
        boxes.Tell({error.Message(), ProductCaption(AppSettings.shortcutName), MsgIcon::Error});
        return false;
    }
}
