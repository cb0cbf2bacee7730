/*
 * Checks the channel name embedded in the executable and stores it in AppSettings, or shows a box
 * when it is damaged.
 */
#include "Units/engine/run/Settings.h"

#include "Platform/Exception.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/texts/PlayerMessages.h"

std::string DecodeChannel(const std::optional<std::string>& resource)
{
    if (!resource)
        return std::string();
    if (!ChannelNameFault(*resource).empty())
        throw Exception("The release channel is damaged. Please use packwright --channel.");
    return *resource;
}

bool LoadChannel(BoxTeller& boxes)
{
    try {
        // DecodeChannel throws before the assignment, so a damaged name leaves AppSettings.channel
        // as it was.
        AppSettings.channel = DecodeChannel(FindResource(ResourceKey::Raw(ChannelResourceId)));
        return true;
    } catch (const Exception& error) {
        boxes.Tell({error.Message(), ProductCaption(AppSettings.shortcutName), MsgIcon::Error});
        return false;
    }
}
