#pragma once
// The self-update's download step: the new copy of the updater, fetched the way every
// entry is (one request through Perform into a DownloadSink, which starts the small file
// over after a cut) and verified before it is put in place. What follows it (the script
// that swaps the copies and starts the new one) is CheckSelfUpdate's.
//
//   FolderHandles updater(ExtractFilePath(ExeName()));
//   if (!FetchSelfFile(transfer, self, updater))
//       ... stopped, or failed with its problem kept for the box that ends the run
#include "Units/engine/manifest/FileRecord.h"

class FolderHandles;
class Transfer;

// Fetches self, the list's self entry, into folder (its path relative to folder's base),
// as path + ".new" when it has the running updater's name; what an earlier attempt left of
// either goes first. The run's handle is freed: the file comes on a transfer and in a
// phase of its own. True once it is in place, verified; false after a stop request or a
// failure (the phase's problem kept in the run's report), nothing of it left behind.
bool FetchSelfFile(Transfer& transfer, const File& self, FolderHandles& folder);
