#pragma once
// What the player is told of a self-update: offsets from the language's base, as the
// statuses' (English built in from the first table, BuiltInTexts.h).
#include <cstdint>

enum SelfUpdateMessage : int32_t {
    // The previous updater was put back because the new one could not start.
    MsgPreviousUpdaterBack = 1200,
};
