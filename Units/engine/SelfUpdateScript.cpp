/*
 * Builds a shell script that kills a process, waits two seconds, deletes the updater, optionally
 * moves the ".new" file into place and starts the program.
 */
#include "Units/engine/SelfUpdateScript.h"

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A backslash escapes nothing inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string SelfUpdateScript(long pid, const std::string& updaterName, const std::string& selfPath,
                             bool renameNew)
{
    std::string path = selfPath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::string script;
    script += "#!/bin/sh\n";
    script += "LC_ALL=C.UTF-8; export LC_ALL\n";
    script += "kill " + std::to_string(pid) + " 2>/dev/null\n";
    script += "sleep 2\n";
    script += "rm -f -- " + ShellQuote(updaterName) + "\n";
    if (renameNew)
        script += "mv -f -- " + ShellQuote(path + ".new") + " " + ShellQuote(path) + "\n";
    // "./" keeps a bare file name from being looked up on PATH.
    script += ShellQuote("./" + path) + " </dev/null &\n";
    script += "rm -f -- 'update.bat'\n";
    return script;
}
