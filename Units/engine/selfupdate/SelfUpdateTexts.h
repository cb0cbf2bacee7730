#pragma once
// What the player is told of a self-update: offsets from the language's base, as the
// statuses', each with the English text a string table that lacks it falls back to.
#include "Platform/Text.h"

#include <cstdint>

enum SelfUpdateMessage : int32_t {
    // The previous updater was put back because the new one could not start.
    MsgPreviousUpdaterBack = 1200,
};

inline constexpr char16_t MsgPreviousUpdaterBackText[] =
    u"The new version of the updater could not start on this computer; the previous version is used.";
