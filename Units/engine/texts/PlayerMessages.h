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
    MsgWebsite = 16, // the website button's words
    MsgOk = 17,      // a message box's button
    // 18 is a status (MsgPatching).
    // The window's settings: its button, the speed limit's field, the box's Cancel, and a
    // settings file that could not be written ("%s": why).
    MsgSettings = 19,
    MsgSpeedLimit = 20,
    MsgCancel = 21,
    MsgSettingsNotSaved = 22,
    // "%s" twice: the bytes the transfer phase will write, then the free ones (SizeText).
    MsgNotEnoughSpace = 23,
    // The desktop notice of a run that ended well while the window was out of sight.
    MsgNoticeUpToDate = 24,
    // The buttons of the box that ends a failed run.
    MsgTryAgain = 25,
    MsgClose = 26,
    // What happened: "%s" is a reason below.
    MsgListFailed = 27,
    MsgFilesFailed = 28,
    // "%d" files were not installed; the first one's path "%s" and reason "%s".
    MsgFilesNotInstalled = 29,
    // What to do.
    MsgAdviceConnection = 30,
    MsgAdviceFiles = 31,
    // Reasons: of a request ("%s" is a status, "503 (Service Unavailable)")...
    MsgServerAnswered = 32,
    MsgServerUnreachable = 33,
    MsgConnectionLost = 34,
    MsgConnectionFailed = 35,
    // ...and of an entry.
    MsgEntryDamaged = 36,
    MsgEntryUnreadable = 37,
    MsgEntryUnwritable = 38,
    MsgEntryTooLarge = 39,
    // START after a run that left critical entries missing or damaged.
    MsgGameDamaged = 40,
    // A folder the list needs ("%s") cannot be created.
    MsgFolderFailed = 41,
    // One file was not installed: its path "%s" and reason "%s" (MsgFilesNotInstalled
    // counts several).
    MsgFileNotInstalled = 1230,
    // What to do, in updater-cli's words: it has no button to press, it is run again.
    MsgAdviceConnectionRunAgain = 1231,
    MsgAdviceFilesRunAgain = 1232,
};

// The caption of every box when the settings name no shortcut.
inline constexpr char16_t MsgCaption[] = u"Tervala";

// The caption of every box: the product's name, which is the shortcut's name from the
// embedded settings, or MsgCaption when they give none.
inline String ProductCaption(const String& shortcutName)
{
    return shortcutName.empty() ? String(MsgCaption) : shortcutName;
}
