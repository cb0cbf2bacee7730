#include "Units/engine/transfer/PatchRequest.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Utf8Buffers.h"
#include "Units/engine/pack/DeltaFormat.h"
#include "Units/engine/pack/DeltaIndex.h"
#include "Units/engine/pack/LocalChunks.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/PackLayout.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/ChangedChunks.h"
#include "Units/engine/transfer/DeltaChunks.h"
#include "Units/engine/transfer/EntryOutput.h"
#include "Units/engine/transfer/EntryVerified.h"
#include "Units/engine/transfer/PackFetches.h"
#include "Units/engine/transfer/PatchAssembler.h"
#include "Units/engine/transfer/RangeResponse.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <optional>

namespace {

// The files whose chunks the entry may take: the installed file (of the release installed,
// too, when the phase stages the next one), what an interrupted run wrote of the new one, and (chosen cheaply, by name) up to two installed files of the same
// name elsewhere that this run replaces: a file moved or copied between folders.
void AddLocalSources(const Transfer& transfer, const File& entry, const std::string& target, LocalSources& sources)
{
    FolderHandles& folders = transfer.Phase()->folders;
    sources.Add(folders, target);
    sources.Add(folders, target + TemporarySuffix);
    if (transfer.Phase()->installed)
        sources.Add(*transfer.Phase()->installed, target);
    const String& path = entry.path;
    const String name = path.substr(path.rfind(u'\\') + 1);
    int others = 0;
    for (const File* other = &transfer.Entry(0); !IsEndMarker(*other) && others < 2; ++other) {
        if (other == &entry || other->size == -1 || other->path.size() <= name.size() ||
            !other->path.ends_with(u"\\" + name))
            continue;
        if (sources.Add(folders, FsPath(other->path)))
            ++others;
    }
}

// Fetches what the patch misses (the deltas first, then the chunks), then verifies and puts
// the entry in place. indexBytes: what was fetched to plan it; patched: whether local files
// give some of it (the status line says "Patching" then).
// table: the pack's chunk objects, when the list lays it out so (fetched here when the
// deltas leave chunks to fetch and it was not needed before).
PatchOutcome FinishPatch(Transfer& transfer, const File& entry, const PackRef& pack, const std::string& target,
                         ServerSupport& support, PatchAssembler& patch, DeltaChunks& deltas, LocalSources& sources, uint64_t indexBytes, bool patched,
                         std::optional<PackTable> table)
{
    TransferPhase& phase = *transfer.Phase();
    const std::string address = Utf16ToUtf8(transfer.Settings().address);
    const std::string url = address + PackPath(pack);
    if (!patch.Start(phase.folders, target, entry.sha256.has_value(), true))
        return PatchOutcome::Fallback;

    // The phase expected the entry's object; it fetches the indexes, the deltas and the
    // missing chunks instead (and again what came damaged or cut: the amount never goes back).
    int64_t planned = static_cast<int64_t>(patch.MissingBytes() - deltas.ChunkBytes() + deltas.Bytes() + indexBytes);
    phase.Replanned(entry.size, planned);
    if (phase.ShowEntry(transfer, entry, planned, patched ? MsgPatching : MsgDownloading))
        transfer.Report().ShowDetails(true);
    int64_t fetched = static_cast<int64_t>(indexBytes);
    phase.Received(transfer, fetched, fetched);
    // The entry's name is handed over for sure, as a large object's is.
    transfer.Report().Publish();
    const auto counted = [&](std::string_view bytes) {
        fetched += static_cast<int64_t>(bytes.size());
        phase.Received(transfer, static_cast<int64_t>(bytes.size()), fetched);
        transfer.Report().TryPublish();
    };

    RangeResult result = RangeResult::Refused;
    bool chunksBegun = false;
    if (!deltas.Empty()) {
        const RangeResponse::Sink takeDelta = [&](uint64_t offset, std::string_view bytes) {
            counted(bytes);
            return deltas.Receive(offset, bytes);
        };
        result = FetchDeltas(transfer, address + DeltaPath(*pack.delta), *pack.delta, deltas, support, takeDelta);
        if (result != RangeResult::Stopped) {
            patch.UseDeltas(deltas.Verified(sources));
            // The chunks whose deltas did not come whole, or did not make their chunk, come
            // from the pack after all.
            const int64_t now = fetched + static_cast<int64_t>(patch.MissingBytes());
            phase.Replanned(planned, now);
            planned = now;
        }
    }
    const RangeResponse::Sink take = [&](uint64_t offset, std::string_view bytes) {
        const bool written = patch.Receive(offset, bytes);
        counted(bytes);
        if (const auto dropped = static_cast<int64_t>(patch.TakeDropped()); dropped > 0) {
            phase.Dropped(dropped);
            planned += dropped;
        }
        return written;
    };

    if (result != RangeResult::Stopped && pack.table && !table && patch.MissingBytes() > 0) {
        table = FetchTable(transfer, address, pack, result);
        if (table) {
            const auto bytes = static_cast<int64_t>(pack.table->size);
            phase.Replanned(planned, planned + bytes);
            planned += bytes;
            fetched += bytes;
            phase.Received(transfer, bytes, fetched);
        }
    }
    if (result != RangeResult::Stopped && (!pack.table || table || patch.MissingBytes() == 0)) {
        chunksBegun = true;
        try {
            result = table ? FetchObjectChunks(transfer, address, table->layout, patch, support, take)
                           : FetchChunks(transfer, url, pack, patch, support, take);
            if (result == RangeResult::Complete && !patch.Finish())
                result = RangeResult::Refused;
        } catch (const Exception&) {
            result = RangeResult::Refused;
        }
    }
    if (result == RangeResult::Complete && Verified(entry, patch.Digests(), static_cast<int64_t>(patch.Written())) &&
        patch.Commit())
        return PatchOutcome::Installed;
    // A run that stops (the player closed the window, the connection failed for good, another
    // entry failed) leaves the part written so far: its chunks are the next run's. A part
    // that was refused is of no use, and so is one stopped before its chunks came.
    const bool stopped = result == RangeResult::Stopped;
    if (stopped && chunksBegun)
        patch.Keep();
    else
        patch.Discard();
    // What this path fetched stays counted; the entry's object comes on top of it.
    phase.Replanned(planned, stopped ? fetched : fetched + entry.size);
    return stopped ? PatchOutcome::Stopped : PatchOutcome::Fallback;
}

// The entry made from the installed file, which the check found to be the one the delta's
// changes start from: the delta file's tables alone tell what to copy, what to make from a
// delta and which chunks to fetch. Fallback when they cannot be had or do not fit the file:
// the pack's own way follows.
PatchOutcome PatchFromChanges(Transfer& transfer, const File& entry, const PackRef& pack, const std::string& target,
                              ServerSupport& support)
{
    const std::string address = Utf16ToUtf8(transfer.Settings().address);
    RangeResult changesResult = RangeResult::Refused;
    const std::optional<DeltaIndex> changes = FetchDeltaIndex(transfer, address, pack, MaxPackChunks, *entry.bytes, changesResult);
    if (changesResult == RangeResult::Stopped || transfer.StopRequested())
        return PatchOutcome::Stopped;
    if (!changes || changes->changes.empty())
        return PatchOutcome::Fallback;
    LocalSources sources;
    if (!sources.Add(transfer.Phase()->folders, target))
        return PatchOutcome::Fallback;
    std::optional<ChangedChunks> made;
    try {
        made = ChunksFromChanges(*changes, 0);
    } catch (const Exception&) {
        return PatchOutcome::Fallback;
    }
    // The file the check read must still be the one the changes start from, as far as its
    // size tells; its digest at the end tells the rest.
    if (static_cast<uint64_t>(sources.Size(0)) != changes->oldFileSize)
        return PatchOutcome::Fallback;
    DeltaChunks deltas(made->index, made->deltas);
    PatchAssembler patch(made->index, std::move(made->local), sources);
    return FinishPatch(transfer, entry, pack, target, support, patch, deltas, sources, changes->indexBytes, true, std::nullopt);
}

} // namespace

PatchOutcome PatchEntry(Transfer& transfer, const File& entry, const PackRef& pack, const std::string& target,
                        ServerSupport& support)
{
    if (!support.ranges || !PackIndexBytesReadable(pack.indexBytes) || pack.indexBytes > pack.size)
        return PatchOutcome::Fallback;
    const std::string address = Utf16ToUtf8(transfer.Settings().address);
    // Named from its first request on: finding its chunks in the local files takes a while.
    if (transfer.Phase()->ShowEntry(transfer, entry))
        transfer.Report().ShowDetails(true);
    if (entry.holdsDeltaBase && entry.bytes) {
        if (const PatchOutcome outcome = PatchFromChanges(transfer, entry, pack, target, support); outcome != PatchOutcome::Fallback)
            return outcome;
    }
    const std::string url = address + PackPath(pack);
    RangeResult indexResult = RangeResult::Refused;
    // A pack laid out in chunk objects is read through its table, which holds its index.
    std::optional<PackTable> table = pack.table ? FetchTable(transfer, address, pack, indexResult) : std::nullopt;
    if (indexResult == RangeResult::Stopped || transfer.StopRequested())
        return PatchOutcome::Stopped;
    if (pack.table && !table)
        return PatchOutcome::Fallback;
    const std::optional<PackIndex> index = table ? std::optional(table->index) : FetchIndex(transfer, url, pack, indexResult);
    if (indexResult == RangeResult::Stopped || transfer.StopRequested())
        return PatchOutcome::Stopped;
    // A pack of another size than the list gives the file is not this entry's.
    if (!index || (entry.bytes && index->header.fileSize != *entry.bytes))
        return PatchOutcome::Fallback;
    LocalSources sources;
    AddLocalSources(transfer, entry, target, sources);
    // Deltas need a local file to start from: a fresh install fetches none.
    RangeResult deltaResult = RangeResult::Refused;
    const std::optional<DeltaIndex> deltaIndex =
        sources.Count() > 0 ? FetchDeltaIndex(transfer, address, pack, index->chunks.size(), index->header.fileSize, deltaResult)
                            : std::nullopt;
    if (deltaResult == RangeResult::Stopped || transfer.StopRequested())
        return PatchOutcome::Stopped;
    // One read of the local files finds both the pack's chunks and the deltas' references.
    std::vector<WantedChunk> wanted;
    wanted.reserve(index->chunks.size() + (deltaIndex ? deltaIndex->entries.size() : 0));
    for (const PackChunk& chunk : index->chunks)
        wanted.push_back({chunk.hash, chunk.size});
    if (deltaIndex)
        for (const DeltaEntry& delta : deltaIndex->entries)
            wanted.push_back({delta.reference, delta.referenceSize});
    LocalChunkMap found = sources.Find(wanted, [&] { return transfer.StopRequested(); });
    if (transfer.StopRequested())
        return PatchOutcome::Stopped;
    const auto chunkCount = static_cast<std::ptrdiff_t>(index->chunks.size());
    const LocalChunkMap references(found.begin() + chunkCount, found.end());
    found.resize(index->chunks.size());
    DeltaChunks deltas(*index, deltaIndex ? DeltaCandidates(*deltaIndex, found, references) : std::vector<DeltaCandidate>{});
    PatchAssembler patch(*index, std::move(found), sources);
    const bool patched = patch.MissingBytes() < index->PackSize() - pack.indexBytes;
    const uint64_t planned = (table ? pack.table->size : pack.indexBytes) + (deltaIndex ? deltaIndex->indexBytes : 0);
    return FinishPatch(transfer, entry, pack, target, support, patch, deltas, sources, planned, patched, std::move(table));
}
