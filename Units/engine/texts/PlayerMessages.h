#pragma once
// Language strings beyond the run's statuses: what the window and the command-line front
// end tell the player themselves. Offsets from the language's base, as the statuses'.
#include <cstdint>

enum PlayerMessage : int32_t {
    MsgGameNotInstalled = 12,
    MsgWebsiteFailed = 13,
    MsgAnotherUpdater = 14,
    MsgGameNotStarted = 15,
    MsgWebsite = 16, // the website button's words
    MsgOk = 17,      // a message box's button
    // 18 is a status (MsgPatching).
    // The window's settings: its button, the speed limit's field, the box's Cancel, and a
    // settings file that could not be written ("%s": why).
    MsgSettings = 19,
    MsgSpeedLimit = 20,
    MsgCancel = 21,
    MsgSettingsNotSaved = 22,
    // "%s" twice: the bytes the transfer phase will write, then the free ones (AmountOfBytes).
    MsgNotEnoughSpace = 23,
    // The desktop notice of a run that ended well while the window was out of sight.
    MsgNoticeUpToDate = 24,
};

// The caption of every box the window shows on its own account.
inline constexpr char16_t MsgCaption[] = u"Tervala";
