#pragma once
// The file transfers of a run: single requests for large entries, batches through
// "download.php" for the rest, and the write callback that decodes what arrives.
#include "Units/engine/FileRecord.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class Transfer;

// A batch is sent as soon as the sizes collected for it exceed this.
constexpr uint32_t BatchLimit = 20971520;
// A batch also closes before it would name more than this many entries, or need more than
// this many bytes of name list (names with ".bz2", separated by ";"): what the server takes.
constexpr size_t BatchNameLimit = 10000;
constexpr size_t BatchNameBytesLimit = 1048576;

// The transfer phase over a download list closed by the end marker (or empty). Sets the
// final status (MsgUpToDate, MsgMayStart or MsgCouldNotUpdate) and publishes it; true
// when every request completed.
bool DownloadFiles(Transfer& transfer, std::vector<File>& list);

// libcurl write callback of every file download: decodes, hashes and writes the entries
// from transfer.currentFile on; returns 0 (failing the request) on a decoding or output
// error.
size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* transfer);

// Creates every folder that the list's paths need ("\" separators), parents first. A
// folder that cannot be created is shown (path as text, errno as caption) and ends the
// call with false.
bool CreateListDirectories(const std::vector<File>& list);

// The batches of a list whose entries from `first` on are all small: the index of the last
// entry of each batch, in order. The end marker is never part of one.
std::vector<size_t> BatchEnds(const std::vector<File>& list, size_t first);

// The transfer's options on a handle, for a request whose bytes go to DownloadWriteCallback.
void SetDownloadOptions(CURL* handle, Transfer& transfer);

// Whether the streams of all entries up to `last` have ended. A response cut short by the
// server may complete without an error, yet leave an entry unfinished.
bool EntriesComplete(const Transfer& transfer, const std::vector<File>& list, size_t last);

// Drops what the entry being received has written so far (its bytes no longer count as
// received); its request starts it over.
void DropPartialEntry(Transfer& transfer);
