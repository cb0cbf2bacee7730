#pragma once
// A new updater's trial. The self-update script (SelfUpdateScript.h) starts the new copy
// beside the old one and writes a journal of the switch into the installation folder;
// the copy marks itself healthy once it has shown that it runs: its run has started (the
// window is up by then) and makes its first request. The mark does not wait for the
// list's answer: an outage right after a self-update must not roll a good build back.
//
// Both files have names with ";", which no list entry may hold (EntryPath.h): a release
// can neither write nor remove them.
#include <optional>
#include <string>

inline constexpr char SelfTrialJournalName[] = ".updater;self-update";
inline constexpr char SelfTrialMarkName[] = ".updater;self-healthy";

// The journal's lines, "key=value" each. The names are file names in the installation
// folder: the copy on trial, the name it takes once healthy, the updater it replaces.
struct SelfTrialJournal {
    std::string trial;
    std::string final;
    std::string previous;
    std::string digest; // the copy on trial's MD5, lower-case hex
    long watcher = 0;   // the script's process
    std::string state;  // "trial", "healthy" (the switch is being finished) or "failed"
};

// The journal of the installation in folder (absolute, final "/"); nullopt when there is
// none or it does not describe a switch the script could have written.
std::optional<SelfTrialJournal> ReadSelfTrialJournal(const std::string& folder);

// For an updater that starts (every run calls it): a switch whose script is gone is
// settled, so that no step is left half done. A failed trial's digest is refused from now
// on (RefusedSelf.h); a switch cut short otherwise is undone: the copy on trial goes, the
// updater that runs stays, and its run meets the self entry again. True when a failed
// trial was settled: the previous updater is in use again, and the player is told once.
// Nothing is touched while the script still watches, nor by the copy on trial itself.
bool SettleSelfTrial();

// For the copy on trial, at its first request: marks it healthy. Should its watcher be
// gone, the copy finishes the switch itself (takes its final name, removes the old one).
void MarkSelfTrialHealthy();

// The updater's own path once its switch is done: for the copy on trial that is the name
// it takes when healthy, so that what it records (the desktop entry) names that file.
std::string FinalExeName();
