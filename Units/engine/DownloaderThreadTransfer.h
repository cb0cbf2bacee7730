#pragma once
// The file transfers of a run: single requests for large entries, batches through
// "download.php" for the rest, and the write callback that decodes what arrives.
#include "Units/engine/FileRecord.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class TDownloaderThread;

// A batch is sent as soon as the sizes collected for it exceed this.
constexpr uint32_t BatchLimit = 20971520;

// libcurl write callback of every file download: decodes, hashes and writes the entries
// from run.currentFile on; returns 0 (failing the request) on a decoding or output error.
size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* run);

// Creates every folder that the list's paths need ("\" separators), parents first. A
// folder that cannot be created is shown (path as text, errno as caption) and ends the
// call with false.
bool CreateListDirectories(const std::vector<File>& list);

// The batches of a list whose entries from `first` on are all small: the index of the last
// entry of each batch, in order. The end marker is never part of one.
std::vector<size_t> BatchEnds(const std::vector<File>& list, size_t first);

// The transfer's options on a handle, for a request whose bytes go to DownloadWriteCallback.
void SetDownloadOptions(CURL* handle, TDownloaderThread& run);

// After a request that completed: whether the streams of all entries up to `last` have
// ended. A response cut short by the server completes without an error, yet leaves an
// entry unfinished; its partial output is dropped.
bool EntriesComplete(TDownloaderThread& run, const std::vector<File>& list, size_t last);
