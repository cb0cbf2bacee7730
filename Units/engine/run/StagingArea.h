#pragma once
// The staging area: where the next release's files wait, inside the installation folder,
// until it goes live. Its name holds ";", which no entry path may (EntryPath.h), so no list
// names it or anything in it, and no check ever looks at it. The staged files lie under
// "files/" as their entries lie in the installation, beside the switch's journal.
//
// The switch moves the staged files in, each with one rename. Before the first, the journal
// lists every file the switch moves; it goes only after the last. A run that finds a journal
// (the switch was cut short) moves the rest in before anything else, online or not: the
// installation holds the old release or the new one, never a mix of both for long enough
// to be started.
#include "Units/engine/manifest/FileRecord.h"

#include <cstdint>
#include <string>
#include <vector>

class FolderHandles;
class RunReport;

// Relative to the installation folder.
inline constexpr char StagingFolder[] = "updater;staging";
inline constexpr char StagedFilesFolder[] = "updater;staging/files";
inline constexpr char SwitchJournal[] = "updater;staging/switch";

// The bytes of the staged files of the installation folder (with its final "/", or "" for
// the working folder); 0 when there are none.
int64_t StagedBytes(const std::string& installFolder = std::string());

// Removes the staging area, unless a switch is journaled there.
void ClearStagingArea();

// Finishes a switch that was cut short: moves in every journaled file still staged, then
// removes the journal and the staging area. Nothing without a journal. Throws Exception when
// a file cannot be moved (the journal stays for the next run).
void FinishInterruptedSwitch(FolderHandles& installation);

// The switch: of the entries list leaves to download (closed by the end marker), those
// staged with their digests (checked as the check checks installed files) are moved in,
// journaled, and taken off the list, which is closed again (or emptied). Returns the
// compressed bytes of what is left to download. Nothing when there is no staging area.
int64_t MoveStagedEntries(RunReport& report, std::vector<File>& list, FolderHandles& installation);
