#pragma once
// An entry fetched through its pack: the pack's index alone first (a range request), then
// only the chunks that no local file holds, by byte ranges (several in one request where
// the server answers them so, one at a time where it does not). Any failure of this path
// is quiet: the entry then comes as its bzip2 object, as it always could.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackRef.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/transfer/ServerSupport.h"

#include <string>

class Transfer;

// Whether an entry is fetched through its pack: a large entry that has one. The part an
// interrupted run left of such an entry is a source of chunks, not a leftover.
inline bool TakesPackPath(const File& entry)
{
    return entry.pack && entry.size > LargeFileSize;
}

enum class PatchOutcome {
    Installed, // the entry is in place, verified
    Fallback,  // the pack path failed: fetch the entry's bzip2 object
    Stopped,   // the run or the phase is stopping
};

// Writes entry of the transfer's list (whose pack is `pack`) to target through its pack,
// reusing the chunks that the installed file, the part an interrupted run left of the new
// one, and files of the same name that the run replaces hold.
PatchOutcome PatchEntry(Transfer& transfer, const File& entry, const PackRef& pack, const std::string& target,
                        ServerSupport& support);
