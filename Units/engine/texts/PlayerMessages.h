#pragma once
// Language strings beyond the run's statuses: what the window and the command-line front
// end tell the player themselves. Offsets from the language's base, as the statuses'.
#include <cstdint>

enum PlayerMessage : int32_t {
    MsgGameNotInstalled = 12,
    MsgWebsiteFailed = 13,
    MsgAnotherUpdater = 14,
    MsgGameNotStarted = 15,
    // "%s" twice: the bytes the transfer phase will write, then the free ones (AmountOfBytes).
    MsgNotEnoughSpace = 16,
    // The desktop notice of a run that ended well while the window was out of sight.
    MsgNoticeUpToDate = 17,
};

// The caption of every box the window shows on its own account.
inline constexpr char16_t MsgCaption[] = u"Tervala";
