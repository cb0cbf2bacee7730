#include "Units/engine/selfupdate/SelfUpdateScript.h"

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string SelfUpdateScript(long pid, const std::string& folder, const std::string& updaterName, const std::string& selfPath,
                             bool renameNew)
{
    std::string path = selfPath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::string script;
    const std::string process = std::to_string(pid);
    script += "#!/bin/sh\n";
    // Every step below names files of the installation: nowhere else, should the folder
    // be gone, is anything removed or started.
    script += "cd -- " + ShellQuote(folder) + " || exit 1\n";
    // The new updater gets the player's locale back: it chooses the window's language.
    script += "locale_set=${LC_ALL+x}; locale=${LC_ALL-}\n";
    script += "LC_ALL=C.UTF-8; export LC_ALL\n";
    script += "kill " + process + " 2>/dev/null\n";
    // The new window comes as soon as the old process has gone, which a polite request
    // to end usually makes a matter of milliseconds; ten seconds at most.
    script += "tries=0\n";
    script += "while kill -0 " + process + " 2>/dev/null && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done\n";
    script += "rm -f -- " + ShellQuote(updaterName) + "\n";
    if (renameNew)
        script += "mv -f -- " + ShellQuote(path + ".new") + " " + ShellQuote(path) + "\n";
    script += "if [ -n \"$locale_set\" ]; then LC_ALL=$locale; else unset LC_ALL; fi\n";
    // "./" keeps a bare file name from being looked up on PATH.
    script += ShellQuote("./" + path) + " </dev/null &\n";
    script += "rm -f -- 'update.bat'\n";
    return script;
}
