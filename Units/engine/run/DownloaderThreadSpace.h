#pragma once
// The check of a run between the check of the files and the transfer phase: whether the
// installation's file system holds what the phase will write. A run that would fill it
// writes nothing: a full disk halfway through would leave the game half updated (the
// entries written so far replaced, the others not) and other programs short of space.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/report/RunReport.h"

#include <cstdint>
#include <vector>

class FolderHandles;

// What the file system must keep free beyond the phase's bytes: room for data.dat, the
// folders, the file system's own blocks and whatever else writes meanwhile.
constexpr uint64_t DiskSpaceMargin = 64 * 1024 * 1024;

// The bytes the transfer phase writes for list (closed by the end marker or not): each
// entry's file size where the list gives it ("bytes"), else its object's size. An entry
// that replaces an installed file is written beside it (<target>.updater-part) and replaces
// it only once complete, so both exist for a while: its new bytes count whole, whatever the
// old file held.
uint64_t BytesToWrite(const std::vector<File>& list);

// For a list with something to write: true when the free space of installation's file system holds BytesToWrite(list) and
// DiskSpaceMargin. Otherwise tells the player both amounts (MsgNotEnoughSpace, caption
// "Error"), sets status MsgCouldNotUpdate, publishes, and gives false.
bool EnoughDiskSpace(RunReport& report, const std::vector<File>& list, FolderHandles& installation);
