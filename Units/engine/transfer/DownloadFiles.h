#pragma once
// The transfer phase of a run (DownloadFiles.cpp): single requests for large entries,
// batches through "download.php" for the rest, several at once; and what every request of
// it shares (DownloadFilesWrite.cpp): the write callback that decodes what arrives, the
// folders of the list, the end of a request's entries. The order of the requests is
// DownloadOrder's.
#include "Units/engine/manifest/FileRecord.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FolderHandles;
class RunReport;
class Transfer;
class TransferPhase;

// The transfer phase over a download list closed by the end marker (or empty), whose
// objects add up to totalBytes. Several requests run at once (settings.transferOptions.jobs),
// each on a transfer of its own that shares transfer's report, settings and stop request.
// Sets the final status (MsgUpToDate, MsgMayStart or MsgCouldNotUpdate) and publishes it;
// true when every request completed. Not on the window thread: the transfers hand their
// changes to it. The entries are written through installation (no symbolic link followed);
// installed, when given, holds the installed release whose files an entry is patched from
// besides (the entries are written to a staging area).
bool DownloadFiles(Transfer& transfer, std::vector<File>& list, int64_t totalBytes, FolderHandles& installation,
                   FolderHandles* installed = nullptr);

// The problem the box that ends a failed run tells: the connection's cause, or how many
// entries the phase did not install and the first one's path and reason.
void ReportPhaseProblem(RunReport& report, TransferPhase& phase);

// The first bytes of a download's answer (its status in transfer.ThisAttempt()), entry the
// one they begin: an answer to retry is declined, a range the server did not honour drops
// what the entry had, and the entry's output is opened when it has none. False when the
// request must stop.
bool ResponseStarts(Transfer& transfer, const File& entry);

// Before a request's first attempt: starts entry (the transfer's current one) from the
// compressed bytes an earlier run kept of its object (KeptStream.h), decoded again, so that
// the request asks for the rest; the amount expects the rest only. False when there are none
// of use.
bool TakeUpEntry(Transfer& transfer, const File& entry);

// The n bytes at data of every file download: decodes, hashes and writes the request's
// entries from the transfer's current one to its last, each ended stream moving it on to
// the next; returns n, or 0 (ending the attempt) on a decoding or output error.
size_t DownloadWriteCallback(const char* data, size_t n, Transfer& transfer);

// Where entry of the transfer's list is written: its path, or beside the running updater
// when it is the new copy of it.
std::string OutputPathOf(const Transfer& transfer, const File& entry);

// A folder of the list that could not be created, and why (errno).
struct FolderFailure {
    String folder; // "\" separators
    int error = 0;
};
// Creates every folder that the list's paths need ("\" separators), parents first, through
// installation: none through a symbolic link. The folders that did not exist before are
// added to created, parents first. A folder that cannot be created (or is a link) ends the
// call and is returned.
std::optional<FolderFailure> CreateListDirectories(const std::vector<File>& list, FolderHandles& installation,
                                                   std::vector<std::string>& created);

// Whether the streams of all entries up to list index `last` have ended. A response cut
// short by the server may complete without an error, yet leave an entry unfinished.
bool EntriesComplete(const Transfer& transfer, size_t last);

// Drops what the entry being received has written so far (its bytes no longer count as
// received by the phase); its request starts it over.
void DropPartialEntry(Transfer& transfer);
