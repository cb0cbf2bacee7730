#include "Units/engine/transfer/BundleRequest.h"

#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/DeltaFormat.h"
#include "Units/engine/pack/LocalChunks.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/BundleRangeSink.h"
#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/DownloadOrder.h"
#include "Units/engine/transfer/EntryVerified.h"
#include "Units/engine/transfer/PatchAssembler.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The entries of one request as their packs arrive, one after the other: each pack's
// header and index first (checked against the list's digest of them), then its chunks into
// a PatchAssembler, which writes the entry; bytes between the packs are passed over.
class BundleReceiver : public BundlePieces {
public:
    BundleReceiver(Transfer& transfer, std::vector<File>& list, std::vector<size_t> entries)
        : BundlePieces(transfer, list, std::move(entries))
    {
    }

    // The status line and the file bar follow the request as a whole, from its first entry
    // (one line for the many small files of a range, not one that flickers for each).
    void Show() override
    {
        FRangeBytes = 0;
        if (FNext < FEntries.size() && FTransfer.Phase()->ShowEntry(FTransfer, Entry(FNext), BytesLeft()))
            FTransfer.Report().ShowDetails(true);
    }

    // The entry under way starts over with the next request (what it had counts no more).
    void DropPartial() override
    {
        if (FPatch)
            FPatch->Discard();
        FPatch.reset();
        FIndexBytes.clear();
        FTransfer.Phase()->Dropped(FCounted);
        FReceived = 0;
        FCounted = 0;
        FBroken = false;
    }

    // Every entry not installed, for its object; each had been planned at its pack's size.
    void LeaveTheRest(std::vector<size_t>& left)
    {
        DropPartial();
        for (; FNext < FEntries.size(); ++FNext)
            GiveUp(FNext);
        left.insert(left.end(), FLeft.begin(), FLeft.end());
    }

private:
    const PackRef& Pack(size_t k) const { return *Entry(k).pack; }
    Place PieceAt(size_t k) const override { return {Pack(k).bundleOffset, Pack(k).size}; }

    void GiveUp(size_t k)
    {
        FTransfer.Phase()->Replanned(static_cast<int64_t>(Pack(k).size), Entry(k).size);
        FLeft.push_back(FEntries[k]);
    }

    void Count(std::string_view bytes)
    {
        FCounted += static_cast<int64_t>(bytes.size());
        FRangeBytes += static_cast<int64_t>(bytes.size());
        FTransfer.Phase()->Received(FTransfer, static_cast<int64_t>(bytes.size()), FRangeBytes);
        FTransfer.Report().TryPublish();
    }

    void Take(std::string_view bytes) override
    {
        const PackRef& pack = Pack(FNext);
        if (FBroken)
            return;
        Count(bytes);
        if (!FPatch) {
            const auto index = static_cast<size_t>(std::min<uint64_t>(pack.indexBytes - FIndexBytes.size(), bytes.size()));
            FIndexBytes.append(bytes.substr(0, index));
            bytes.remove_prefix(index);
            if (FIndexBytes.size() < pack.indexBytes)
                return;
            if (!StartEntry(pack)) {
                FBroken = true;
                return;
            }
        }
        try {
            if (!bytes.empty() && !FPatch->Receive(FReceived - bytes.size(), bytes))
                FBroken = true;
        } catch (const Exception&) {
            FBroken = true;
        }
    }

    bool StartEntry(const PackRef& pack)
    {
        const File& entry = Entry(FNext);
        if (Sha256Of(FIndexBytes) != pack.indexSha256)
            return false;
        std::optional<PackIndex> index;
        try {
            index = ReadPackIndex(FIndexBytes);
        } catch (const Exception&) {
            return false;
        }
        if (index->PackSize() != pack.size || (entry.bytes && index->header.fileSize != *entry.bytes))
            return false;
        const size_t chunks = index->chunks.size();
        FPatch = std::make_unique<PatchAssembler>(std::move(*index), LocalChunkMap(chunks), FNoSources);
        return FPatch->Start(FTransfer.Phase()->folders, FsPath(entry.path), entry.sha256.has_value());
    }

    // The entry's pack has arrived: the entry is in place once its digests matched.
    void Settle() override
    {
        const File& entry = Entry(FNext);
        bool installed = false;
        if (FPatch && !FBroken) {
            try {
                installed = FPatch->Finish() && Verified(entry, FPatch->Digests(), static_cast<int64_t>(FPatch->Written())) && FPatch->Commit();
            } catch (const Exception&) {
                installed = false;
            }
        }
        if (!installed) {
            if (FPatch)
                FPatch->Discard();
            FTransfer.Phase()->Dropped(FCounted);
            GiveUp(FNext);
        }
        FPatch.reset();
        FIndexBytes.clear();
        FCounted = 0;
        FBroken = false;
    }

    std::vector<size_t> FLeft;
    const LocalSources FNoSources;
    int64_t FCounted = 0;    // of them, counted as progress
    int64_t FRangeBytes = 0; // counted since the request began
    std::string FIndexBytes;
    std::unique_ptr<PatchAssembler> FPatch;
    bool FBroken = false; // its pack did not check out: the rest of it is passed over
};

} // namespace

bool TakesBundlePath(const File& entry)
{
    return entry.pack && entry.pack->bundled && entry.size >= 0 && !FetchedAlone(entry) && !entry.path.empty();
}

bool TakesDeltaBundlePath(const File& entry)
{
    return TakesBundlePath(entry) && entry.holdsDeltaBase && entry.bytes && entry.pack->delta && entry.pack->delta->bundled
        && entry.pack->delta->size <= MaxDeltaBytesHeld;
}

void PutBundledEntriesNext(std::vector<File>& list)
{
    auto first = std::find_if(list.begin(), list.end(), [](const File& entry) { return !FetchedAlone(entry); });
    auto bundled = std::stable_partition(first, list.end(), TakesBundlePath);
    auto deltas = std::stable_partition(first, bundled, TakesDeltaBundlePath);
    std::stable_sort(first, deltas, [](const File& a, const File& b) {
        return std::tie(a.pack->delta->bundle, a.pack->delta->bundleOffset) < std::tie(b.pack->delta->bundle, b.pack->delta->bundleOffset);
    });
    std::stable_sort(deltas, bundled, [](const File& a, const File& b) {
        return std::tie(a.pack->bundle, a.pack->bundleOffset) < std::tie(b.pack->bundle, b.pack->bundleOffset);
    });
    // The end marker (never bundled) stays last.
    auto marker = std::find_if(bundled, list.end(), IsEndMarker);
    if (marker != list.end())
        std::rotate(marker, marker + 1, list.end());
}

namespace {

// Where an entry's piece lies in its bundle: its pack, or (deltas) its delta in its delta bundle.
struct BundlePlace {
    const Sha256Digest* bundle;
    uint64_t offset;
    uint64_t size;
};

BundlePlace PlaceOf(const File& entry, bool deltas)
{
    if (deltas)
        return {&entry.pack->delta->bundle, entry.pack->delta->bundleOffset, entry.pack->delta->size};
    return {&entry.pack->bundle, entry.pack->bundleOffset, entry.pack->size};
}

} // namespace

size_t PlanBundleRequests(const std::vector<File>& list, size_t first, std::deque<TransferRequest>& requests)
{
    size_t i = first;
    while (i < list.size() && TakesBundlePath(list[i])) {
        const bool deltas = TakesDeltaBundlePath(list[i]);
        const BundlePlace start = PlaceOf(list[i], deltas);
        size_t last = i;
        uint64_t end = start.offset + start.size;
        while (last + 1 < list.size() && TakesBundlePath(list[last + 1]) && TakesDeltaBundlePath(list[last + 1]) == deltas) {
            const BundlePlace next = PlaceOf(list[last + 1], deltas);
            if (*next.bundle != *start.bundle || next.offset < end || next.offset - end > BundleGap
                || next.offset + next.size - start.offset > BundleRangeLimit)
                break;
            end = next.offset + next.size;
            ++last;
        }
        requests.push_back({.first = i, .last = last, .bundle = true, .deltas = deltas});
        i = last + 1;
    }
    return i;
}

bool RequestBundle(Transfer& transfer, std::vector<File>& list, std::vector<size_t>& left)
{
    const std::vector<size_t> entries = EntriesWrittenInPlace(transfer, list, left);
    if (entries.empty())
        return true;
    BundleReceiver receiver(transfer, list, entries);
    receiver.ReplanForPieces();
    const std::string url = Utf16ToUtf8(transfer.Settings().address) + BundlePath(list[entries.front()].pack->bundle);
    // One request rides out an outage as every request does, and takes up a cut answer
    // from the pack it cut; an answer of no use (or one that never comes whole) leaves the
    // rest to their objects.
    BundleSink sink(transfer, receiver);
    Request request{.url = url, .hasOtherWay = true, .policy = RetryPolicy::Of(transfer.Settings().transferOptions), .sink = &sink};
    const bool done = Perform(transfer, request);
    curl_easy_reset(transfer.Handle());
    if (!done && !transfer.ThisAttempt().refused) {
        receiver.DropPartial();
        return false;
    }
    if (!done)
        receiver.DropPartial();
    receiver.LeaveTheRest(left);
    return !transfer.StopRequested();
}
