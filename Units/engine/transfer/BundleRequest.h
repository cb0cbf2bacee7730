#pragma once
// Small entries fetched from their bundles (PackAttributes.h): the packs of neighbouring
// entries of one bundle are one byte range, asked for in one request, and each pack that
// arrives is decoded, hashed and written as its entry's file (PatchAssembler) on the way.
// A fresh install so takes a bundle's many files in one request; an update asks for the
// changed entries' packs only. Object storage answers one range a request (several come
// back whole), so every range is a request of its own: the phase's transfers take them in
// parallel. A server that sends the whole bundle instead is read from the range's start.
//
// Whatever goes wrong with an entry's pack (its index or a chunk that does not check out,
// an answer that refuses the range) leaves that entry to its bzip2 object, as before
// bundles.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/transfer/TransferQueue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Transfer;

// Entries this close in a bundle are one range: the bytes between cost less than a request.
inline constexpr uint64_t BundleGap = 64 * 1024;
// A range is at most this long, so that the phase's transfers share a large install.
inline constexpr uint64_t BundleRangeLimit = 16 * 1024 * 1024;

// Whether an entry comes from its bundle: a small entry whose pack lies in one.
bool TakesBundlePath(const File& entry);
// Whether it comes first as its delta from a delta bundle (DeltaBundleRequest.h): such an
// entry whose installed file the check found to be the one its delta starts from.
bool TakesDeltaBundlePath(const File& entry);

// The bundled entries right after the large ones (PutLargeFilesFirst): those that take their
// deltas first, by delta bundle and offset, then the others by bundle and offset, so that
// each range's entries follow each other; the other small entries after them, the end
// marker last.
void PutBundledEntriesNext(std::vector<File>& list);

// The requests for the bundled entries from `first` on (as PutBundledEntriesNext left
// them): entries of one bundle (or delta bundle) at most BundleGap apart, at most
// BundleRangeLimit in all, make one. Returns the index of the first entry after them.
size_t PlanBundleRequests(const std::vector<File>& list, size_t first, std::deque<TransferRequest>& requests);

// Fetches the request's entries (the transfer's current entry to its last) from their
// bundle. The indexes of the entries it did not install go to `left` (for their objects).
// False when the request must end the phase: the run or the phase is stopping, or the
// connection failed for good (transfer.Failure() says why).
bool RequestBundle(Transfer& transfer, std::vector<File>& list, std::vector<size_t>& left);
