/*
 * Finds the user's desktop and application menu folders from the environment, the home folder and
 * user-dirs.dirs. An XDG variable counts only when it holds an absolute path; otherwise the
 * default under the home folder is used. Both results end in a slash, so a file name can be
 * appended directly.
 */
#include "Units/window/Misc.h"

#include "Platform/Files.h"

#include <cstdlib>
#include <fstream>

namespace {

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// A value of user-dirs.dirs: "$HOME/…" or an absolute path, in double quotes, with
// backslash escapes. Anything else is not a usable folder ("" is returned).
std::string ParseUserDir(const std::string& quoted, const std::string& home)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return {};
    std::string value;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        // A backslash right before the closing quote is kept as a plain character, since skipping
        // it would take in the quote.
        if (quoted[i] == '\\' && i + 2 < quoted.size())
            ++i;
        value += quoted[i];
    }
    if (value == "$HOME")
        return home;
    // The slash stays with the rest: with home /home/u, "$HOME/Desk" gives /home/u/Desk.
    if (value.starts_with("$HOME/"))
        return home + value.substr(5);
    if (value.starts_with("/"))
        return value;
    return {};
}

} // namespace

std::string DesktopFolder()
{
    const std::string home = HomeFolder();
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = WithSlash(home) + ".config";

    std::ifstream dirs(WithSlash(config) + "user-dirs.dirs");
    std::string line;
    std::string desktop;
    const std::string key = "XDG_DESKTOP_DIR=";
    while (std::getline(dirs, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        // The last matching line wins, even when its value is unusable: the empty result then
        // leads to Desktop under the home folder.
        desktop = ParseUserDir(value, home);
    }
    return WithSlash(desktop.empty() ? WithSlash(home) + "Desktop" : desktop);
}

std::string ApplicationsFolder()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return WithSlash(xdg) + "applications/";
    return WithSlash(HomeFolder()) + ".local/share/applications/";
}
