#include "Units/engine/transfer/PatchRequest.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"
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
#include "Units/engine/transfer/ObjectRanges.h"
#include "Units/engine/transfer/PatchAssembler.h"
#include "Units/engine/transfer/RangeResponse.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Chunks whose compressed bytes lie this close are fetched as one range: the bytes between
// them cost less than another part's headers.
constexpr uint64_t RangeGap = 256;
// Ranges asked for in one request: their text stays within what servers read as headers.
constexpr size_t RangesPerRequest = 100;

// The most an answer may bring for the bytes it was asked: twice them, and the headers of
// its parts. A server that sends more (an endless multipart answer) is not this pack's.
int64_t RangeBudget(uint64_t asked, size_t ranges)
{
    return static_cast<int64_t>(2 * asked + 200 * ranges + 1024);
}

// The answer to a request for byte ranges of a pack, read by a RangeResponse; its bytes go
// to `take`, which returns false, or throws Exception, when it cannot use them.
class RangeSink : public RequestSink {
public:
    // ranges(request) sets the ranges of each attempt (what is still missing of them).
    RangeSink(Transfer& transfer, uint64_t packSize, const RangeResponse::Sink& take, std::function<void(Request&)> ranges,
              std::function<RequestProgress()> progress = {})
        : FTransfer(transfer), FPackSize(packSize), FTake(take), FRanges(std::move(ranges)), FProgress(std::move(progress)),
          response(packSize)
    {
    }

    void Begin(int, Request& request) override
    {
        response = RangeResponse(FPackSize);
        FRanges(request);
    }
    void Header(std::string_view line) override { response.Header(line); }
    bool Starts(long status) override
    {
        if (status == 206)
            return true;
        // A busy server is waited for like any other; any other answer is of no use.
        if (status >= 500 || status == 408 || status == 429)
            FTransfer.ThisAttempt().declinedStatus = true;
        else
            FTransfer.ThisAttempt().refused = true;
        return false;
    }
    bool Write(std::string_view bytes) override
    {
        bool accepted = false;
        try {
            accepted = response.Body(bytes, FTake);
        } catch (const Exception& error) {
            std::snprintf(FTransfer.ThisAttempt().errorText, sizeof FTransfer.ThisAttempt().errorText, "%s", error.what());
        }
        if (!accepted) {
            if (damaged && damaged())
                FTransfer.ThisAttempt().retry = true;
            else
                FTransfer.ThisAttempt().refused = true;
        }
        return accepted;
    }
    // An answer that ended early (the server closed it) leaves the rest for another attempt,
    // unless nothing of what it was for is left.
    bool Complete(CURLcode rc) override
    {
        return (rc == CURLE_OK && response.Status() == 206 && response.Complete()) || (nothingLeft && nothingLeft());
    }
    RequestProgress Progress() const override { return FProgress ? FProgress() : RequestProgress{}; }

    // Whether the bytes refused were a damaged chunk, to be asked for again; whether
    // nothing the request was for is missing any more.
    std::function<bool()> damaged;
    std::function<bool()> nothingLeft;

private:
    Transfer& FTransfer;
    uint64_t FPackSize;
    const RangeResponse::Sink& FTake;
    std::function<void(Request&)> FRanges;
    std::function<RequestProgress()> FProgress;

public:
    RangeResponse response;
};

// How a request for a pack's bytes ended: done, of no use (the entry takes its object), or
// stopped (the run stops, or its connection failed for good: the phase fails).
enum class RangeResult { Complete, Refused, Stopped };

RangeResult Result(const Transfer& transfer, bool done)
{
    if (done)
        return RangeResult::Complete;
    return transfer.ThisAttempt().refused && !transfer.StopRequested() ? RangeResult::Refused : RangeResult::Stopped;
}

// The first `length` bytes of a file of `size` bytes, checked against the list's digest of
// them. result: Complete with them; Refused when they cannot be had (another way follows);
// Stopped when the run stops or its connection failed for good.
std::optional<std::string> FetchPrefix(Transfer& transfer, const std::string& url, uint64_t size, uint64_t length,
                                       const Sha256Digest& sha256, RangeResult& result)
{
    std::string bytes;
    const RangeResponse::Sink take = [&](uint64_t offset, std::string_view part) {
        if (offset != bytes.size() || bytes.size() + part.size() > length)
            return false;
        bytes.append(part);
        return true;
    };
    RangeSink sink(transfer, size, take, [&](Request& request) {
        bytes.clear();
        request.range = "0-" + std::to_string(length - 1);
    });
    Request request{.url = url, .byteBudget = RangeBudget(length, 1), .hasOtherWay = true,
                    .policy = RetryPolicy::Of(transfer.Settings().transferOptions), .sink = &sink};
    result = Result(transfer, Perform(transfer, request));
    if (result != RangeResult::Complete)
        return std::nullopt;
    result = RangeResult::Refused;
    if (bytes.size() != length || Sha256Of(bytes) != sha256)
        return std::nullopt;
    result = RangeResult::Complete;
    return bytes;
}

// The pack's header and index, checked against the list's digest of them.
std::optional<PackIndex> FetchIndex(Transfer& transfer, const std::string& url, const PackRef& pack, RangeResult& result)
{
    const std::optional<std::string> bytes = FetchPrefix(transfer, url, pack.size, pack.indexBytes, pack.indexSha256, result);
    if (!bytes)
        return std::nullopt;
    result = RangeResult::Refused;
    try {
        PackIndex index = ReadPackIndex(*bytes);
        if (index.PackSize() != pack.size)
            return std::nullopt;
        result = RangeResult::Complete;
        return index;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// A pack laid out in chunk objects: its index and where its chunks lie.
struct PackTable {
    PackIndex index;
    PackLayout layout;
};

// The pack's table (PackLayout.h), checked against the list's digests of it and of the
// pack's index.
std::optional<PackTable> FetchTable(Transfer& transfer, const std::string& address, const PackRef& pack, RangeResult& result)
{
    result = RangeResult::Refused;
    if (!pack.table || pack.table->size < pack.indexBytes || pack.table->size > MaxTableBytes)
        return std::nullopt;
    const std::optional<std::string> bytes =
        FetchPrefix(transfer, address + TablePath(pack.table->name), pack.table->size, pack.table->size, pack.table->name, result);
    if (!bytes)
        return std::nullopt;
    result = RangeResult::Refused;
    const std::string_view view(*bytes);
    if (Sha256Of(view.substr(0, pack.indexBytes)) != pack.indexSha256)
        return std::nullopt;
    try {
        PackTable table{ReadPackIndex(view.substr(0, pack.indexBytes)), {}};
        if (table.index.PackSize() != pack.size)
            return std::nullopt;
        table.layout = ReadPackLayout(view.substr(pack.indexBytes), table.index);
        result = RangeResult::Complete;
        return table;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// The header and index of the pack's deltas, when the list names them; nullopt (result
// Refused) when they cannot be had: the chunks are fetched instead.
// chunks bounds the deltas' table: the pack's chunk count, or the most a pack may have when
// its index is not at hand.
std::optional<DeltaIndex> FetchDeltaIndex(Transfer& transfer, const std::string& address, const PackRef& pack,
                                          uint64_t chunks, uint64_t fileSize, RangeResult& result)
{
    result = RangeResult::Refused;
    if (!pack.delta || pack.delta->indexBytes < DeltaHeaderBytes || pack.delta->indexBytes > pack.delta->size
        || pack.delta->indexBytes > MaxPackIndexBytes)
        return std::nullopt;
    const DeltaRef& delta = *pack.delta;
    const std::optional<std::string> bytes =
        FetchPrefix(transfer, address + DeltaPath(delta), delta.size, delta.indexBytes, delta.indexSha256, result);
    if (!bytes)
        return std::nullopt;
    result = RangeResult::Refused;
    try {
        DeltaIndex deltas = ReadDeltaIndex(*bytes, chunks, fileSize);
        if (deltas.FileSize() != delta.size)
            return std::nullopt;
        result = RangeResult::Complete;
        return deltas;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// Fetches the chosen deltas, a request for at most RangesPerRequest of their ranges at a
// time, as the pack's chunks are fetched; whatever does not arrive is left to the pack's
// chunks (Refused). Stopped when the run stops or its connection failed for good.
RangeResult FetchDeltas(Transfer& transfer, const std::string& url, const DeltaRef& delta, DeltaChunks& plan,
                        ServerSupport& support, const RangeResponse::Sink& take)
{
    for (;;) {
        const std::vector<ByteRange> ranges = plan.MissingRanges(RangeGap);
        if (ranges.empty())
            return RangeResult::Complete;
        const size_t perRequest = support.severalRanges ? RangesPerRequest : 1;
        // The request's share: its first ranges; later attempts ask for what is left of them.
        const uint64_t end = ranges[std::min(perRequest, ranges.size()) - 1].End();
        const auto left = [&] {
            std::vector<ByteRange> rest = plan.MissingRanges(RangeGap);
            std::erase_if(rest, [&](const ByteRange& r) { return r.first >= end; });
            return rest;
        };
        std::string asked;
        RangeSink sink(
            transfer, delta.size, take,
            [&](Request& request) {
                const std::vector<ByteRange> rest = left();
                uint64_t bytes = 0;
                for (const ByteRange& r : rest)
                    bytes += r.length;
                request.range = rest.empty() ? std::string() : RangeLists(rest, perRequest).front();
                request.byteBudget = RangeBudget(bytes, rest.size());
                asked = request.range;
            },
            [&] { return RequestProgress{static_cast<int64_t>(plan.Received()), 0}; });
        sink.nothingLeft = [&] { return left().empty(); };
        Request request{.url = url, .hasOtherWay = true, .policy = RetryPolicy::Of(transfer.Settings().transferOptions), .sink = &sink};
        const RangeResult result = Result(transfer, Perform(transfer, request));
        if (result == RangeResult::Complete) {
            // An answer that brought none of its deltas whole or dropped: the chunks instead.
            if (plan.MissingRanges(RangeGap) == ranges)
                return RangeResult::Refused;
            continue;
        }
        if (result == RangeResult::Stopped)
            return result;
        // The whole file for several ranges: one range a request from now on. Any other
        // refusal (a 416, the whole file for one range) ends the deltas' way.
        if (sink.response.Status() != 200 || asked.find(',') == std::string::npos)
            return RangeResult::Refused;
        support.severalRanges = false;
    }
}

RangeResult FetchChunks(Transfer& transfer, const std::string& url, const PackRef& pack, PatchAssembler& patch,
                        ServerSupport& support, const RangeResponse::Sink& take)
{
    for (;;) {
        std::vector<ByteRange> ranges = patch.MissingRanges(RangeGap);
        if (ranges.empty())
            return RangeResult::Complete;
        const size_t perRequest = support.severalRanges ? RangesPerRequest : 1;
        // The request's share: its first ranges; later attempts ask for what is left of them.
        const uint64_t end = ranges[std::min(perRequest, ranges.size()) - 1].End();
        std::string asked;
        RangeSink sink(
            transfer, pack.size, take,
            [&](Request& request) {
                std::vector<ByteRange> left = patch.MissingRanges(RangeGap);
                std::erase_if(left, [&](const ByteRange& r) { return r.first >= end; });
                uint64_t bytes = 0;
                for (const ByteRange& r : left)
                    bytes += r.length;
                request.range = left.empty() ? std::string() : RangeLists(left, perRequest).front();
                request.byteBudget = RangeBudget(bytes, left.size());
                asked = request.range;
            },
            [&] { return RequestProgress{static_cast<int64_t>(patch.ChunksWritten()), 0}; });
        sink.damaged = [&] { return patch.TakeDamaged(); };
        Request request{.url = url, .hasOtherWay = true, .policy = RetryPolicy::Of(transfer.Settings().transferOptions), .sink = &sink};
        sink.nothingLeft = [&] { return patch.MissingRanges(RangeGap).empty() || patch.MissingRanges(RangeGap).front().first >= end; };
        const RangeResult result = Result(transfer, Perform(transfer, request));
        if (result == RangeResult::Complete)
            continue;
        if (result == RangeResult::Stopped || sink.response.Status() != 200)
            return result;
        // The whole pack for several ranges: one range a request from now on. For one
        // range: this server does not do ranges, and every pack will fail.
        if (asked.find(',') == std::string::npos) {
            support.ranges = false;
            return RangeResult::Refused;
        }
        support.severalRanges = false;
    }
}

// The chunks the patch misses, from the chunk objects the layout names: a request for one
// object's ranges at a time, in the pack's order, as FetchChunks asks the pack's.
RangeResult FetchObjectChunks(Transfer& transfer, const std::string& address, const PackLayout& layout, PatchAssembler& patch,
                              ServerSupport& support, const RangeResponse::Sink& take)
{
    for (;;) {
        const size_t perRequest = support.severalRanges ? RangesPerRequest : 1;
        const std::optional<ObjectRequest> next = NextObjectRequest(layout, patch.MissingRanges(0), RangeGap, perRequest);
        if (!next)
            return RangeResult::Complete;
        const ChunkObject& object = layout.objects[next->object];
        ObjectRequest asked = *next;
        const RangeResponse::Sink deliver = [&](uint64_t offset, std::string_view bytes) {
            return DeliverToPack(asked.pieces, offset, bytes, take);
        };
        std::string ranges;
        RangeSink sink(
            transfer, object.size, deliver,
            [&](Request& request) {
                asked = RemainingRequest(*next, layout, patch.MissingRanges(0), RangeGap);
                uint64_t bytes = 0;
                for (const ByteRange& r : asked.ranges)
                    bytes += r.length;
                request.range = asked.ranges.empty() ? std::string() : RangeLists(asked.ranges, asked.ranges.size()).front();
                request.byteBudget = RangeBudget(bytes, asked.ranges.size());
                ranges = request.range;
            },
            [&] { return RequestProgress{static_cast<int64_t>(patch.ChunksWritten()), 0}; });
        sink.damaged = [&] { return patch.TakeDamaged(); };
        sink.nothingLeft = [&] { return RemainingRequest(*next, layout, patch.MissingRanges(0), RangeGap).pieces.empty(); };
        Request request{.url = address + ChunkObjectPath(object.name), .hasOtherWay = true,
                        .policy = RetryPolicy::Of(transfer.Settings().transferOptions), .sink = &sink};
        const RangeResult result = Result(transfer, Perform(transfer, request));
        if (result == RangeResult::Complete)
            continue;
        if (result == RangeResult::Stopped || sink.response.Status() != 200)
            return result;
        // The whole object for several ranges: one range a request from now on. For one
        // range: this server does not do ranges.
        if (ranges.find(',') == std::string::npos) {
            support.ranges = false;
            return RangeResult::Refused;
        }
        support.severalRanges = false;
    }
}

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
