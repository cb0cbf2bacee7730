#pragma once
// An entry fetched through its pack: the pack's index alone first (a range request), then
// only the chunks that no local file holds, by byte ranges (several in one request where
// the server answers them so, one at a time where it does not). Any failure of this path
// is quiet: the entry then comes as its bzip2 object, as it always could.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackRef.h"
#include "Units/engine/transfer/ServerSupport.h"

#include <string>

class Transfer;

enum class PatchOutcome {
    Installed, // the entry is in place, verified
    Fallback,  // the pack path failed: fetch the entry's bzip2 object
    Stopped,   // the run or the phase is stopping
};

// Writes transfer.currentFile (whose pack is `pack`) to outputPath through its pack,
// reusing the chunks the file at localPath holds.
PatchOutcome PatchEntry(Transfer& transfer, const PackRef& pack, const std::string& localPath, const std::string& outputPath,
                        ServerSupport& support);
