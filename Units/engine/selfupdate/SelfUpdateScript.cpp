#include "Units/engine/selfupdate/SelfUpdateScript.h"

#include "Units/engine/selfupdate/SelfTrial.h"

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

std::string SelfUpdateScript(const SelfUpdateSwitch& change)
{
    std::string path = change.selfPath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const std::string trial = change.renameNew ? path + ".new" : path;
    const std::string process = std::to_string(change.pid);
    std::string s;
    s += "#!/bin/sh\n";
    // Every step below names files of the installation: nowhere else, should the folder
    // be gone, is anything removed or started.
    s += "cd -- " + ShellQuote(change.folder) + " || exit 1\n";
    // The updaters get the player's locale back: it chooses the window's language.
    s += "locale_set=${LC_ALL+x}; locale=${LC_ALL-}\n";
    s += "LC_ALL=C.UTF-8; export LC_ALL\n";
    s += "player_locale() { if [ -n \"$locale_set\" ]; then LC_ALL=$locale; else unset LC_ALL; fi; }\n";
    s += "trial=" + ShellQuote(trial) + "\n";
    s += "final=" + ShellQuote(path) + "\n";
    s += "previous=" + ShellQuote(change.updaterName) + "\n";
    s += std::string("journal='") + SelfTrialJournalName + "'\n";
    s += std::string("mark='") + SelfTrialMarkName + "'\n";
    // The journal says what is under way, for whichever updater starts next should this
    // script not get to its end; it is replaced whole, never written in place.
    s += "note() { printf 'trial=%s\\nfinal=%s\\nprevious=%s\\ndigest=%s\\nwatcher=%s\\nstate=%s\\n' \"$trial\" \"$final\" "
         "\"$previous\" " +
         ShellQuote(change.digest) + " $$ \"$1\" >\"$journal.part\" && mv -f -- \"$journal.part\" \"$journal\"; }\n";
    // Whether the copy on trial has ended: gone, or a zombie nobody has waited for yet.
    // Without /proc (a bare container) a zombie cannot be told from a running copy: only
    // the mark or the trial's end then decides.
    s += "ended() { [ -d /proc/$$ ] || { ! kill -0 $child 2>/dev/null; return; }; [ -r /proc/$child/status ] || return 0; "
         "while read -r key value rest; do [ \"$key\" = State: ] && { [ \"$value\" = Z ]; return; }; done </proc/$child/status; "
         "return 0; }\n";
    s += "kill " + process + " 2>/dev/null\n";
    // The new window comes as soon as the old process has gone, which a polite request
    // to end usually makes a matter of milliseconds. One that has not ended after ten
    // seconds asked to end and hangs: it would hold the folder's lock against the new copy.
    s += "tries=0\n";
    s += "while kill -0 " + process + " 2>/dev/null && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done\n";
    s += "kill -9 " + process + " 2>/dev/null\n";
    s += "rm -f -- \"$mark\"\n";
    s += "note trial\n";
    s += "player_locale\n";
    // "./" keeps a bare file name from being looked up on PATH.
    s += "\"./$trial\" </dev/null &\n";
    s += "child=$!\n";
    s += "LC_ALL=C.UTF-8\n";
    // The script's file goes now; the shell reads on from the file it holds open.
    s += "rm -f -- 'update.bat'\n";
    s += "outcome=late\n";
    s += "tries=0\n";
    s += "while [ $tries -lt " + std::to_string(change.trialSeconds * 10) + " ]; do\n";
    s += "  if [ -e \"$mark\" ]; then outcome=healthy; break; fi\n";
    // A copy may mark and end between the two looks: the mark counts.
    s += "  if ended; then if [ -e \"$mark\" ]; then outcome=healthy; else outcome=ended; fi; break; fi\n";
    s += "  sleep 0.1; tries=$((tries + 1))\n";
    s += "done\n";
    s += "if [ $outcome = healthy ]; then\n";
    s += "  note healthy\n";
    s += "  if [ \"$trial\" != \"$final\" ]; then mv -f -- \"$trial\" \"$final\"; fi\n";
    s += "  if [ \"$previous\" != \"$final\" ]; then rm -f -- \"$previous\"; fi\n";
    s += "  rm -f -- \"$mark\" \"$journal\"\n";
    s += "  exit 0\n";
    s += "fi\n";
    s += "if ! ended; then\n";
    s += "  kill $child 2>/dev/null\n";
    s += "  tries=0\n";
    s += "  while ! ended && [ $tries -lt 30 ]; do sleep 0.1; tries=$((tries + 1)); done\n";
    s += "  kill -9 $child 2>/dev/null\n";
    s += "fi\n";
    s += "wait $child\n";
    // The journal keeps the failure: the previous updater refuses that digest from now on
    // and tells the player once.
    s += "note failed\n";
    s += "rm -f -- \"$trial\"\n";
    s += "player_locale\n";
    s += "\"./$previous\" </dev/null &\n";
    return s;
}
