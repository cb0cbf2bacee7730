#pragma once
// The text of "update.bat", the script that puts a downloaded updater in place of the
// running one: a POSIX sh script, UTF-8, LF line ends. Paths are relative to the
// installation folder, which the script changes to first, whoever starts it from where.
#include <string>

// pid: the running updater's process; folder: the installation folder (the updater's own,
// absolute); updaterName: its file name without folder; selfPath: the self entry's path as
// written in the manifest ("\" separators allowed); renameNew: the new updater was
// written as selfPath + ".new".
std::string SelfUpdateScript(long pid, const std::string& folder, const std::string& updaterName, const std::string& selfPath,
                             bool renameNew);

// A word that sh takes literally, whatever bytes it holds.
std::string ShellQuote(const std::string& text);
