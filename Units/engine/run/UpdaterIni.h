#pragma once
// The player's own settings of one installation: updater.ini beside data.dat. Simple
// "key=value" lines under an "[updater]" section; the speed limit in bytes a second:
//
//   [updater]
//   limit_rate=5000000
//   metered=ask            ask before downloading on a metered connection (absent: off)
//   full_speed_hours=1-7   downloads run at full speed from 01:00 to 07:00 only...
//   other_hours=wait       ...and wait in the other hours, or keep to a rate (500000)
//   language=100           the language a start opens in
//
// "language" (written by the studio or by hand; the window's language buttons store
// nothing) chooses the language a start opens in; without it every start opens in
// language 0.
// Read leniently: a missing, unreadable or damaged file, or a value out of range, reads as
// the defaults (the updater must start whatever the file holds). Written whole or not at all.
#include "Platform/Strings.h"
#include "Platform/Text.h"
#include "Units/engine/report/DownloadSchedule.h"

#include <cstdint>
#include <string>
#include <string_view>

class FolderHandles;

struct UpdaterIni {
    // The speed limit of the installation's runs, bytes a second; 0: none.
    int64_t limitRate = 0;
    // Ask the player before downloading on a metered connection (updater-cli then downloads
    // nothing there unless --allow-metered).
    bool meteredAsk = false;
    QuietHours hours{};
    // The base of the language a start opens in (a multiple of 100); 0 unless written.
    int32_t language = 0;

    bool operator==(const UpdaterIni&) const = default;
};

// The language a start opens in: ini.language when the executable has that language (and
// every one before it), else 0.
int32_t StartLanguage(const UpdaterIni& ini);

// updater.ini beside the data.dat of gamePath, relative to the updater's folder.
std::string UpdaterIniPath(const String& gamePath);

// The settings a file's text holds; the defaults for what it does not say right. Lines it
// does not know (a later updater's keys, comments) are passed over.
UpdaterIni ParseUpdaterIni(std::string_view text);
// The text of the file for ini.
std::string UpdaterIniText(const UpdaterIni& ini);

// The installation's settings, read through the updater's folder (no link followed); the
// defaults whenever the file cannot be read or is damaged.
UpdaterIni ReadUpdaterIni(FolderHandles& updater, const String& gamePath);
// Replaces the installation's file atomically, creating the game's folder when it is not
// there yet (before the first run installs it). Throws Exception when it cannot.
void WriteUpdaterIni(FolderHandles& updater, const String& gamePath, const UpdaterIni& ini);
