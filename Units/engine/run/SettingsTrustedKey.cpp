/*
 * Reads the trusted key and the product bound to it from the executable into AppSettings, or shows
 * a box when either is damaged.
 */
#include "Units/engine/run/Settings.h"

#include "Platform/Exception.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/manifest/ReleaseProduct.h"
#include "Units/engine/manifest/ReleaseSignature.h"
#include "Units/engine/texts/PlayerMessages.h"

std::string DecodeTrustedKey(const std::optional<std::string>& resource)
{
    if (!resource)
        return std::string();
    // Only the length is checked here: 32 bytes of any content pass.
    if (resource->size() != ReleaseKeySize)
        throw Exception("The trusted release key is damaged. Please use packwright --trust.");
    return *resource;
}

std::string DecodeTrustedProduct(const std::optional<std::string>& resource, const std::string& trustedKey)
{
    if (!resource)
        return std::string();
    // A product without a key is refused even when its name is well formed.
    if (trustedKey.empty() || !ProductNameFault(*resource).empty())
        throw Exception("The trusted product name is damaged. Please use packwright --trust.");
    return *resource;
}

bool LoadTrustedKey(BoxTeller& boxes)
{
    try {
        // The key comes first because the product is checked against it. When the product then
        // fails, the key is already set, so the caller must heed the false result.
        AppSettings.trustedKey = DecodeTrustedKey(FindResource(ResourceKey::Raw(TrustedKeyResourceId)));
        AppSettings.trustedProduct =
            DecodeTrustedProduct(FindResource(ResourceKey::Raw(TrustedProductResourceId)), AppSettings.trustedKey);
        return true;
    } catch (const Exception& error) {
        boxes.Tell({error.Message(), ProductCaption(AppSettings.shortcutName), MsgIcon::Error});
        return false;
    }
}
