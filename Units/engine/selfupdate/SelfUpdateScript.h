#pragma once
// The text of "update.bat", the script that puts a downloaded updater in place of the
// running one: a POSIX sh script, UTF-8, LF line ends. Paths are relative to the
// installation folder, which the script changes to first, whoever starts it from where.
//
// The script is also the new copy's watcher: the old updater's file stays where it is
// while the new copy runs on trial; only once the new copy has marked itself healthy
// (SelfTrial.h) does it take the self entry's name and the old name go. A copy that ends
// before its mark, or has not marked within the trial's time, is stopped and removed, and
// the old updater is started again. The script is sh, which no new build can break.
#include <string>

struct SelfUpdateSwitch {
    long pid = 0;               // the running updater's process
    std::string folder;         // the installation folder (the updater's own, absolute, final "/")
    std::string updaterName;    // the running updater's file name, without folder
    std::string selfPath;       // the self entry's path as written in the manifest ("\" allowed)
    bool renameNew = false;     // the new updater was written as selfPath + ".new"
    std::string digest;         // the new updater's MD5, 32 lower-case hex digits
    unsigned trialSeconds = 60; // how long the new copy has to mark itself healthy
};

std::string SelfUpdateScript(const SelfUpdateSwitch& change);

// A word that sh takes literally, whatever bytes it holds.
std::string ShellQuote(const std::string& text);
