/*
 * Turns a download list into the ordered queue of requests that fetches it. PutLargeFilesFirst
 * reorders the list in place and must run before PlanRequests, which expects the large entries as
 * a leading run. BatchEnds cuts what the bundles leave into index ranges.
 */
#include "Units/engine/transfer/DownloadOrder.h"

#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/transfer/BundleRequest.h"

#include <utility>

void PutLargeFilesFirst(std::vector<File>& list)
{
    size_t i0 = 0;
    while (i0 < list.size() && FetchedAlone(list[i0]))
        ++i0;
    // list[i0] stays the first small entry, so each swap puts a later large one right behind those
    // already placed.
    for (size_t i = i0 + 1; i < list.size(); ++i) {
        if (FetchedAlone(list[i])) {
            std::swap(list[i0], list[i]);
            ++i0;
        }
    }
}

std::vector<size_t> BatchEnds(const std::vector<File>& list, size_t first)
{
    std::vector<size_t> ends;
    const size_t n = list.size();
    uint32_t sum = 0;
    size_t names = 0;
    size_t nameBytes = 0;
    for (size_t i = first; i + 1 < n; ++i) {
        // The server takes at most BatchNameLimit names in BatchNameBytesLimit bytes of list.
        // The list's reading checked every path against the run's buffers: planning opens no box.
        const size_t bytes = Utf16ToUtf8(list[i].path).size() + 5; // ".bz2;"
        // The last name needs no separator, hence the minus one; an overlong first name still gets
        // a batch.
        if (names > 0 && (names == BatchNameLimit || nameBytes + bytes - 1 > BatchNameBytesLimit)) {
            ends.push_back(i - 1);
            sum = 0;
            names = 0;
            nameBytes = 0;
        }
        sum += static_cast<uint32_t>(list[i].size);
        ++names;
        nameBytes += bytes;
        // The entry that takes the sum past the limit still belongs to this batch.
        if (sum <= BatchLimit && i != n - 2)
            continue;
        ends.push_back(i);
        sum = 0;
        names = 0;
        nameBytes = 0;
    }
    return ends;
}

std::deque<TransferRequest> PlanRequests(const std::vector<File>& list)
{
    std::deque<TransferRequest> requests;
    size_t first = 0;
    // The end marker stops this loop at the latest, so the list must hold one.
    for (; FetchedAlone(list[first]); ++first)
        requests.push_back({.first = first, .last = first, .single = true});
    first = PlanBundleRequests(list, first, requests);
    for (const size_t last : BatchEnds(list, first)) {
        requests.push_back({.first = first, .last = last});
        first = last + 1;
    }
    return requests;
}
