#pragma once
// The project's own language strings, beyond the languages' runs (Platform/Strings.h): what
// the window, the command-line front end and the end of a failed run tell the player.
// Offsets from the language's base, as the statuses'; each has its built-in English text
// (texts/BuiltInTexts.h).
#include "Platform/Text.h"

#include <cstdint>

enum PlayerMessage : int32_t {
    // 1000 is a status (MsgRetrying).
    MsgGameNotInstalled = 1001,
    MsgWebsiteFailed = 1002,
    MsgAnotherUpdater = 1003,
    MsgGameNotStarted = 1004,
    MsgWebsite = 1005, // the website button's words
    MsgOk = 1006,      // a message box's button
    // 1007 is a status (MsgPatching).
    // The window's settings: its button, the speed limit's field, the box's Cancel, and a
    // settings file that could not be written ("%s": why).
    MsgSettings = 1008,
    MsgSpeedLimit = 1009,
    MsgCancel = 1010,
    MsgSettingsNotSaved = 1011,
    // "%s" twice: the bytes the transfer phase will write, then the free ones (SizeText).
    MsgNotEnoughSpace = 1012,
    // The desktop notice of a run that ended well while the window was out of sight.
    MsgNoticeUpToDate = 1013,
    // The buttons of the box that ends a failed run.
    MsgTryAgain = 1014,
    MsgClose = 1015,
    // What happened: "%s" is a reason below.
    MsgListFailed = 1016,
    MsgFilesFailed = 1017,
    // "%d" files were not installed; the first one's path "%s" and reason "%s".
    MsgFilesNotInstalled = 1018,
    // What to do.
    MsgAdviceConnection = 1019,
    MsgAdviceFiles = 1020,
    // Reasons: of a request ("%s" is a status, "503 (Service Unavailable)")...
    MsgServerAnswered = 1021,
    MsgServerUnreachable = 1022,
    MsgConnectionLost = 1023,
    MsgConnectionFailed = 1024,
    // ...and of an entry that no message box told.
    MsgEntryTooLarge = 1025,
    // One file was not installed: its path "%s" and reason "%s" (MsgFilesNotInstalled
    // counts several).
    MsgFileNotInstalled = 1230,
    // What to do, in updater-cli's words: it has no button to press, it is run again.
    MsgAdviceConnectionRunAgain = 1231,
    MsgAdviceFilesRunAgain = 1232,
    // The requests' own words: an attempt under way after a wait, and the reason of a
    // server that took the connection and never answered.
    MsgConnecting = 1260,
    MsgServerSilent = 1261,
    // The live game's texts. The next release's bytes are staged ("%s": the amount, "812 MB").
    MsgNextUpdateReady = 1280,
    // The settings box's beta code: the field's label, a code that opens no channel, and
    // the button that returns to the updater's own channel.
    MsgBetaCode = 1281,
    MsgWrongBetaCode = 1282,
    MsgLeaveBeta = 1283,
};

// The caption of every box when the settings name no shortcut.
inline constexpr char16_t MsgCaption[] = u"Tervala";

// The caption of every box: the product's name, which is the shortcut's name from the
// embedded settings, or MsgCaption when they give none.
inline String ProductCaption(const String& shortcutName)
{
    return shortcutName.empty() ? String(MsgCaption) : shortcutName;
}
