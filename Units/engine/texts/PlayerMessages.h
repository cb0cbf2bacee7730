#pragma once
// Language strings beyond the run's statuses: what the window, the command-line front end
// and the end of a failed run tell the player. Offsets from the language's base, as the
// statuses'.
#include "Platform/Text.h"

#include <cstdint>

enum PlayerMessage : int32_t {
    MsgGameNotInstalled = 12,
    MsgWebsiteFailed = 13,
    MsgAnotherUpdater = 14,
    MsgGameNotStarted = 15,
    // The buttons of the box that ends a failed run.
    MsgTryAgain = 16,
    MsgClose = 17,
    // What happened: "%s" is a reason below.
    MsgListFailed = 18,
    MsgFilesFailed = 19,
    // "%d" files were not installed; the first one's path "%s" and reason "%s".
    MsgFilesNotInstalled = 20,
    // What to do.
    MsgAdviceConnection = 21,
    MsgAdviceFiles = 22,
    // Reasons: of a request ("%s" is a status, "503 (Service Unavailable)")...
    MsgServerAnswered = 23,
    MsgServerUnreachable = 24,
    MsgConnectionLost = 25,
    MsgConnectionFailed = 26,
    // ...and of an entry.
    MsgEntryDamaged = 27,
    MsgEntryUnreadable = 28,
    MsgEntryUnwritable = 29,
    MsgEntryTooLarge = 30,
    // START after a run that left critical entries missing or damaged.
    MsgGameDamaged = 31,
    // A folder the list needs ("%s") cannot be created.
    MsgFolderFailed = 32,
};

// The caption of every box when the settings name no shortcut.
inline constexpr char16_t MsgCaption[] = u"Tervala";

// The caption of every box: the product's name, which is the shortcut's name from the
// embedded settings, or MsgCaption when they give none.
inline String ProductCaption(const String& shortcutName)
{
    return shortcutName.empty() ? String(MsgCaption) : shortcutName;
}
