#pragma once
// The order in which a download list is requested: the large entries first, one request
// each, then the small ones that lie in bundles, by ranges of them (BundleRequest.h), then
// the others in batches through "download.php".
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/transfer/TransferQueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A batch is sent as soon as the sizes collected for it exceed this.
constexpr uint32_t BatchLimit = 20971520;
// A batch also closes before it would name more than this many entries, or need more than
// this many bytes of name list (names with ".bz2", separated by ";"): what the server takes.
constexpr size_t BatchNameLimit = 10000;
constexpr size_t BatchNameBytesLimit = 1048576;

// Entries fetched by a request of their own: those larger than LargeFileSize.
inline bool FetchedAlone(const File& e) { return e.size > LargeFileSize; }

// Entries fetched alone first, keeping their order; the others follow in any order, and the
// end marker (never fetched alone) stays last.
void PutLargeFilesFirst(std::vector<File>& list);

// The batches of a list whose entries from `first` on are all small: the index of the last
// entry of each batch, in order. The end marker is never part of one.
std::vector<size_t> BatchEnds(const std::vector<File>& list, size_t first);

// The requests of a list (entries fetched alone first, then the bundled ones as
// PutBundledEntriesNext leaves them, closed by the end marker) in the order they are made:
// those one by one, the ranges of the bundles, then the batches of the others.
std::deque<TransferRequest> PlanRequests(const std::vector<File>& list);
