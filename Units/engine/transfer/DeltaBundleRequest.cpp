#include "Units/engine/transfer/DeltaBundleRequest.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/DeltaFormat.h"
#include "Units/engine/pack/DeltaIndex.h"
#include "Units/engine/pack/LocalChunks.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/BundleRangeSink.h"
#include "Units/engine/transfer/ChangedChunks.h"
#include "Units/engine/transfer/DeltaChunks.h"
#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/EntryVerified.h"
#include "Units/engine/transfer/PatchAssembler.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Writes entry from its installed file at target and its whole delta file: true once it is
// in place, verified. A delta that is not the one the list names, or that names a chunk of
// the pack (publish gives a bundled file a delta only when it makes every new chunk), makes
// nothing.
bool MakeFromDelta(FolderHandles& folders, const File& entry, const std::string& target, std::string_view delta)
{
    const DeltaRef& ref = *entry.pack->delta;
    if (delta.size() != ref.size || ref.indexBytes > ref.size || Sha256Of(delta) != ref.name)
        return false;
    try {
        const DeltaIndex changes = ReadDeltaIndex(delta.substr(0, ref.indexBytes), MaxPackChunks, *entry.bytes);
        if (changes.FileSize() != ref.size
            || std::any_of(changes.changes.begin(), changes.changes.end(), [](const ChangeEntry& c) { return c.kind == ChangeKind::Chunk; }))
            return false;
        LocalSources sources;
        if (!sources.Add(folders, target) || static_cast<uint64_t>(sources.Size(0)) != changes.oldFileSize)
            return false;
        ChangedChunks made = ChunksFromChanges(changes, 0);
        DeltaChunks plan(made.index, made.deltas);
        plan.Receive(0, delta);
        DeltaChunkMap verified = plan.Verified(sources);
        if (verified.size() != made.deltas.size())
            return false;
        PatchAssembler patch(made.index, std::move(made.local), sources);
        patch.UseDeltas(std::move(verified));
        if (patch.MissingBytes() != 0 || !patch.Start(folders, target, entry.sha256.has_value()))
            return false;
        if (patch.Finish() && Verified(entry, patch.Digests(), static_cast<int64_t>(patch.Written())) && patch.Commit())
            return true;
        patch.Discard();
        return false;
    } catch (const Exception&) {
        return false;
    }
}

// The entries of one request as their deltas arrive, one after the other; bytes between
// them are passed over.
class DeltaBundleReceiver : public BundlePieces {
public:
    DeltaBundleReceiver(Transfer& transfer, std::vector<File>& list, std::vector<size_t> entries)
        : BundlePieces(transfer, list, std::move(entries))
    {
    }

    // One status line for the request's entries, from its first (as a bundle's range shows).
    void Show() override
    {
        FRangeBytes = 0;
        if (FNext < FEntries.size() && FTransfer.Phase()->ShowEntry(FTransfer, Entry(FNext), BytesLeft(), MsgPatching))
            FTransfer.Report().ShowDetails(true);
    }

    // A cut attempt asks for the delta under way again from its start (so that an answer cut
    // every time comes no further, and the request ends): what came of it comes again.
    void DropPartial() override
    {
        FTransfer.Phase()->Dropped(static_cast<int64_t>(FBytes.size()));
        FBytes.clear();
        FReceived = 0;
    }

    // Every entry not installed, for its pack; each had been planned at its delta's size.
    void LeaveTheRest(std::vector<size_t>& left)
    {
        for (; FNext < FEntries.size(); ++FNext) {
            GiveUp(FNext, FBytes.size());
            FBytes.clear();
        }
        left.insert(left.end(), FLeft.begin(), FLeft.end());
    }

private:
    const DeltaRef& Delta(size_t k) const { return *Entry(k).pack->delta; }
    Place PieceAt(size_t k) const override { return {Delta(k).bundleOffset, Delta(k).size}; }

    void Take(std::string_view bytes) override
    {
        FBytes.append(bytes);
        Count(bytes.size());
    }

    // What came of the entry's delta (fetched) stays counted: its object's size comes on
    // top of it, so the amount never goes back.
    void GiveUp(size_t k, uint64_t fetched)
    {
        FTransfer.Phase()->Replanned(static_cast<int64_t>(Delta(k).size), static_cast<int64_t>(fetched) + Entry(k).size);
        FLeft.push_back(FEntries[k]);
    }

    void Count(size_t n)
    {
        FRangeBytes += static_cast<int64_t>(n);
        FTransfer.Phase()->Received(FTransfer, static_cast<int64_t>(n), FRangeBytes);
        FTransfer.Report().TryPublish();
    }

    void Settle() override
    {
        const File& entry = Entry(FNext);
        if (!MakeFromDelta(FTransfer.Phase()->folders, entry, FsPath(entry.path), FBytes))
            GiveUp(FNext, FBytes.size());
        FBytes.clear();
    }

    std::vector<size_t> FLeft;
    std::string FBytes;      // of its delta, received so far
    int64_t FRangeBytes = 0; // counted since the attempt began
};

} // namespace

bool RequestDeltaBundle(Transfer& transfer, std::vector<File>& list, std::vector<size_t>& left)
{
    const std::vector<size_t> entries = EntriesWrittenInPlace(transfer, list, left);
    if (entries.empty())
        return true;
    DeltaBundleReceiver receiver(transfer, list, entries);
    receiver.ReplanForPieces();
    const std::string url = Utf16ToUtf8(transfer.Settings().address) + DeltaPath(*list[entries.front()].pack->delta);
    BundleSink sink(transfer, receiver);
    Request request{.url = url, .hasOtherWay = true, .policy = RetryPolicy::Of(transfer.Settings().transferOptions), .sink = &sink};
    const bool done = Perform(transfer, request);
    curl_easy_reset(transfer.Handle());
    receiver.LeaveTheRest(left);
    if (!done && !transfer.ThisAttempt().refused)
        return false;
    return !transfer.StopRequested();
}
