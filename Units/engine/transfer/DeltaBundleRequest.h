#pragma once
// Small entries made from their installed files and their deltas (pack/DeltaFormat.h),
// which lie back to back in delta bundles: the deltas of neighbouring entries are one byte
// range of a delta bundle, asked for in one request, and each entry is written as its delta
// arrives: the runs it keeps copied from the installed file, its new chunks made from the
// old ones they replaced. An update that edits a few bytes of many small files so costs
// about those bytes and one request.
//
// Whatever goes wrong with an entry's delta (it is not the bytes the list names, it does not
// fit the installed file, or does not make the entry) leaves that entry to its pack in its
// bundle, then to its bzip2 object.
#include "Units/engine/manifest/FileRecord.h"

#include <cstddef>
#include <vector>

class Transfer;

// Fetches the request's entries (the transfer's current to last, each taking
// TakesDeltaBundlePath) from their delta bundle. The indexes of the entries it did not
// install go to `left`. False when the request must end the phase: the run or the phase is
// stopping, or the connection failed for good (transfer.Failure() says why).
bool RequestDeltaBundle(Transfer& transfer, std::vector<File>& list, std::vector<size_t>& left);
