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
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/ChangedChunks.h"
#include "Units/engine/transfer/DeltaChunks.h"
#include "Units/engine/transfer/EntryOutput.h"
#include "Units/engine/transfer/PatchAssembler.h"
#include "Units/engine/transfer/RangeResponse.h"
#include "Units/engine/transfer/RequestAttempts.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <optional>

namespace {

// Chunks whose compressed bytes lie this close are fetched as one range: the bytes between
// them cost less than another part's headers.
constexpr uint64_t RangeGap = 256;
// Ranges asked for in one request: their text stays within what servers read as headers.
constexpr size_t RangesPerRequest = 100;

// One request for byte ranges of a pack: its answer read by a RangeResponse, its bytes
// handed to a sink that returns false, or throws Exception, when it cannot use them.
struct RangeCall {
    Transfer& transfer;
    RangeResponse response;
    const RangeResponse::Sink& sink;
    bool refused = false; // the sink refused the bytes: the answer is useless
};

size_t RangeHeader(char* line, size_t size, size_t count, void* userdata)
{
    static_cast<RangeCall*>(userdata)->response.Header(std::string_view(line, size * count));
    return size * count;
}

// No exception may cross libcurl: what the sink throws ends the request as refused.
size_t RangeBody(char* data, size_t size, size_t count, void* userdata)
{
    auto& call = *static_cast<RangeCall*>(userdata);
    const size_t n = size * count;
    if (call.transfer.StopRequested() || !call.transfer.KeepToRateLimit(n))
        return 0;
    call.transfer.BytesArrived();
    bool accepted = false;
    try {
        accepted = call.response.Body(std::string_view(data, n), call.sink);
    } catch (const Exception&) {
        accepted = false;
    }
    if (!accepted) {
        call.refused = true;
        return 0;
    }
    return n;
}

// How one request for ranges ended.
enum class RangeResult { Complete, Retry, Refused, Stopped };

RangeResult RequestRanges(Transfer& transfer, const std::string& url, const std::string& rangeList, RangeCall& call)
{
    CURL* handle = transfer.Handle();
    curl_easy_reset(handle);
    transfer.BeginAttempt(0, handle);
    transfer.SetCommonOptions(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_RANGE, rangeList.c_str());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, RangeHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &call);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, RangeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &call);
    const CURLcode rc = curl_easy_perform(handle);
    curl_easy_reset(handle);
    if (transfer.StopRequested())
        return RangeResult::Stopped;
    const int status = call.response.Status();
    if (transfer.attempt.stalled || (status >= 500 && !call.refused) || (rc != CURLE_OK && !call.refused && TransientCause(rc)))
        return RangeResult::Retry;
    if (call.refused || rc != CURLE_OK || status != 206)
        return RangeResult::Refused;
    // An answer that ended early (the server closed it) leaves the rest for another round.
    return call.response.Complete() ? RangeResult::Complete : RangeResult::Retry;
}

// The first `length` bytes of a file of `size` bytes, checked against the list's digest of them.
std::optional<std::string> FetchPrefix(Transfer& transfer, const std::string& url, uint64_t size, uint64_t length,
                                       const Sha256Digest& sha256)
{
    std::string bytes;
    const RangeResponse::Sink sink = [&](uint64_t offset, std::string_view part) {
        if (offset != bytes.size() || bytes.size() + part.size() > length)
            return false;
        bytes.append(part);
        return true;
    };
    for (int attempt = 0; attempt <= RetryCount; ++attempt) {
        bytes.clear();
        RangeCall call{transfer, RangeResponse(size), sink};
        const RangeResult result = RequestRanges(transfer, url, "0-" + std::to_string(length - 1), call);
        if (result == RangeResult::Stopped || result == RangeResult::Refused)
            return std::nullopt;
        if (result == RangeResult::Complete)
            break;
        if (attempt < RetryCount)
            PauseUnlessStopped(transfer, transfer.settings.transferOptions.retryPauses[static_cast<size_t>(attempt)]);
    }
    if (bytes.size() != length || Sha256Of(bytes) != sha256)
        return std::nullopt;
    return bytes;
}

// The pack's header and index, checked against the list's digest of them.
std::optional<PackIndex> FetchIndex(Transfer& transfer, const std::string& url, const PackRef& pack)
{
    const std::optional<std::string> bytes = FetchPrefix(transfer, url, pack.size, pack.indexBytes, pack.indexSha256);
    if (!bytes)
        return std::nullopt;
    try {
        PackIndex index = ReadPackIndex(*bytes);
        if (index.PackSize() != pack.size)
            return std::nullopt;
        return index;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// The header and index of the pack's deltas, when the list names them; nullopt quietly
// when they cannot be had: the chunks are fetched instead.
// chunks bounds the deltas' table: the pack's chunk count, or the most a pack may have when
// its index is not at hand.
std::optional<DeltaIndex> FetchDeltaIndex(Transfer& transfer, const std::string& address, const PackRef& pack,
                                          uint64_t chunks, uint64_t fileSize)
{
    if (!pack.delta || pack.delta->indexBytes < DeltaHeaderBytes || pack.delta->indexBytes > pack.delta->size
        || pack.delta->indexBytes > MaxPackIndexBytes)
        return std::nullopt;
    const DeltaRef& delta = *pack.delta;
    const std::optional<std::string> bytes =
        FetchPrefix(transfer, address + DeltaPath(delta), delta.size, delta.indexBytes, delta.indexSha256);
    if (!bytes)
        return std::nullopt;
    try {
        DeltaIndex deltas = ReadDeltaIndex(*bytes, chunks, fileSize);
        if (deltas.FileSize() != delta.size)
            return std::nullopt;
        return deltas;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// Fetches the chosen deltas, in rounds while they still come; whatever does not arrive is
// left to the pack's chunks. Stopped only when the run stops.
RangeResult FetchDeltas(Transfer& transfer, const std::string& url, const DeltaRef& delta, DeltaChunks& plan,
                        ServerSupport& support, const RangeResponse::Sink& sink)
{
    for (int failures = 0; failures <= RetryCount;) {
        const std::vector<ByteRange> ranges = plan.MissingRanges(RangeGap);
        if (ranges.empty())
            return RangeResult::Complete;
        const uint64_t before = plan.Received();
        for (const std::string& rangeList : RangeLists(ranges, support.severalRanges ? RangesPerRequest : 1)) {
            RangeCall call{transfer, RangeResponse(delta.size), sink};
            const RangeResult result = RequestRanges(transfer, url, rangeList, call);
            if (result == RangeResult::Stopped)
                return result;
            if (call.response.Status() == 200 && rangeList.find(',') != std::string::npos) {
                support.severalRanges = false;
                break;
            }
            // A refused answer (a 416, a whole file for one range) ends the deltas' way.
            if (result == RangeResult::Refused)
                return result;
            if (result != RangeResult::Complete)
                break;
        }
        if (plan.Received() > before)
            continue;
        if (++failures <= RetryCount)
            PauseUnlessStopped(transfer, transfer.settings.transferOptions.retryPauses[static_cast<size_t>(failures - 1)]);
    }
    return RangeResult::Refused;
}

// Fetches every chunk the patch still misses; false when the pack path has failed.
RangeResult FetchChunks(Transfer& transfer, const std::string& url, const PackRef& pack, PatchAssembler& patch,
                        ServerSupport& support, const RangeResponse::Sink& sink)
{
    // Rounds until nothing is missing: an answer cut short leaves the rest to the next
    // round. A round that wrote no further chunk counts as a failed attempt (bytes of a
    // chunk cut in its middle come again from its start).
    for (int failures = 0;;) {
        const std::vector<ByteRange> ranges = patch.MissingRanges(RangeGap);
        if (ranges.empty())
            return RangeResult::Complete;
        const uint64_t writtenBefore = patch.Written();
        bool severalRefused = false;
        RangeResult result = RangeResult::Complete;
        for (const std::string& rangeList : RangeLists(ranges, support.severalRanges ? RangesPerRequest : 1)) {
            RangeCall call{transfer, RangeResponse(pack.size), sink};
            result = RequestRanges(transfer, url, rangeList, call);
            if (result == RangeResult::Stopped)
                return result;
            if (call.response.Status() == 200) {
                // The whole pack for several ranges: one range a request from now on. For
                // one range: this server does not do ranges, and every pack will fail.
                if (rangeList.find(',') == std::string::npos) {
                    support.ranges = false;
                    return RangeResult::Refused;
                }
                support.severalRanges = false;
                severalRefused = true;
                break;
            }
            if (result != RangeResult::Complete)
                break;
        }
        if (result == RangeResult::Refused && !severalRefused)
            return result;
        if (severalRefused || patch.Written() > writtenBefore) {
            failures = 0;
            continue;
        }
        if (++failures > RetryCount)
            return RangeResult::Refused;
        PauseUnlessStopped(transfer, transfer.settings.transferOptions.retryPauses[static_cast<size_t>(failures - 1)]);
    }
}

// The files whose chunks the entry may take: the installed file (of the release installed,
// too, when the phase stages the next one), what an interrupted run wrote of the new one, and (chosen cheaply, by name) up to two installed files of the same
// name elsewhere that this run replaces: a file moved or copied between folders.
void AddLocalSources(const Transfer& transfer, const std::string& target, LocalSources& sources)
{
    FolderHandles& folders = transfer.phase->folders;
    sources.Add(folders, target);
    sources.Add(folders, target + TemporarySuffix);
    if (transfer.phase->installed)
        sources.Add(*transfer.phase->installed, target);
    const String& path = transfer.currentFile->path;
    const String name = path.substr(path.rfind(u'\\') + 1);
    int others = 0;
    for (auto other = transfer.firstFile; !IsEndMarker(*other) && others < 2; ++other) {
        if (other == transfer.currentFile || other->size == -1 || other->path.size() <= name.size() ||
            !other->path.ends_with(u"\\" + name))
            continue;
        if (sources.Add(folders, FsPath(other->path)))
            ++others;
    }
}

} // namespace

// Fetches what the patch misses (the deltas first, then the chunks), then verifies and puts
// the entry in place. indexBytes: what was fetched to plan it; patched: whether local files
// give some of it (the status line says "Patching" then).
PatchOutcome FinishPatch(Transfer& transfer, const PackRef& pack, const std::string& target, ServerSupport& support,
                         PatchAssembler& patch, DeltaChunks& deltas, LocalSources& sources, uint64_t indexBytes, bool patched)
{
    const File& entry = *transfer.currentFile;
    TransferPhase& phase = *transfer.phase;
    const std::string address = Utf16ToUtf8(transfer.settings.address);
    const std::string url = address + PackPath(pack);
    if (!patch.Start(phase.folders, target, entry.sha256.has_value(), true))
        return PatchOutcome::Fallback;

    // The phase expected the entry's object; it fetches the indexes, the deltas and the
    // missing chunks instead.
    int64_t expected = static_cast<int64_t>(patch.MissingBytes() - deltas.ChunkBytes() + deltas.Bytes() + indexBytes);
    phase.Replanned(entry.size, expected);
    if (phase.ShowEntry(transfer, entry, expected, patched ? MsgPatching : MsgDownloading))
        transfer.report.ShowDetails(true);
    int64_t fetched = static_cast<int64_t>(indexBytes);
    phase.Received(transfer, fetched, fetched);
    transfer.report.TryPublish();
    const auto counted = [&](std::string_view bytes) {
        fetched += static_cast<int64_t>(bytes.size());
        phase.Received(transfer, static_cast<int64_t>(bytes.size()), fetched);
        transfer.report.TryPublish();
    };
    if (!deltas.Empty()) {
        const RangeResponse::Sink deltaSink = [&](uint64_t offset, std::string_view bytes) {
            counted(bytes);
            return deltas.Receive(offset, bytes);
        };
        if (FetchDeltas(transfer, address + DeltaPath(*pack.delta), *pack.delta, deltas, support, deltaSink)
            == RangeResult::Stopped) {
            patch.Discard();
            phase.Dropped(fetched);
            phase.Replanned(expected, 0);
            return PatchOutcome::Stopped;
        }
        patch.UseDeltas(deltas.Verified(sources));
        // The chunks whose deltas did not come whole, or did not make their chunk, come from
        // the pack after all.
        const int64_t now = fetched + static_cast<int64_t>(patch.MissingBytes());
        phase.Replanned(expected, now);
        expected = now;
    }
    const RangeResponse::Sink sink = [&](uint64_t offset, std::string_view bytes) {
        if (!patch.Receive(offset, bytes))
            return false;
        if (const auto dropped = static_cast<int64_t>(patch.TakeDropped()); dropped > 0) {
            phase.Dropped(dropped);
            fetched -= dropped;
        }
        counted(bytes);
        return true;
    };

    RangeResult result = RangeResult::Refused;
    try {
        result = FetchChunks(transfer, url, pack, patch, support, sink);
        if (result == RangeResult::Complete && !patch.Finish())
            result = RangeResult::Refused;
    } catch (const Exception&) {
        result = RangeResult::Refused;
    }
    // By the SHA-256 where the list gives one (the stronger digest, and the faster), by the
    // MD5 otherwise.
    const bool verified = result == RangeResult::Complete
                          && (entry.sha256 ? patch.Sha256Result() == entry.sha256 : patch.Md5() == entry.hash);
    if (verified && patch.Commit())
        return PatchOutcome::Installed;
    // A run that stops (the player closed the window, another entry failed) leaves the part
    // written so far: its chunks are the next run's. A part that failed is of no use.
    if (result == RangeResult::Stopped)
        patch.Keep();
    else
        patch.Discard();
    // What this path fetched counts no more; the entry's object takes its place.
    phase.Dropped(fetched);
    phase.Replanned(expected, result == RangeResult::Stopped ? 0 : entry.size);
    return result == RangeResult::Stopped ? PatchOutcome::Stopped : PatchOutcome::Fallback;
}

// The entry made from the installed file, which the check found to be the one the delta's
// changes start from: the delta file's tables alone tell what to copy, what to make from a
// delta and which chunks to fetch. Fallback when they cannot be had or do not fit the file:
// the pack's own way follows.
PatchOutcome PatchFromChanges(Transfer& transfer, const PackRef& pack, const std::string& target, ServerSupport& support)
{
    const File& entry = *transfer.currentFile;
    const std::string address = Utf16ToUtf8(transfer.settings.address);
    const std::optional<DeltaIndex> changes = FetchDeltaIndex(transfer, address, pack, MaxPackChunks, *entry.bytes);
    if (transfer.StopRequested())
        return PatchOutcome::Stopped;
    if (!changes || changes->changes.empty())
        return PatchOutcome::Fallback;
    LocalSources sources;
    if (!sources.Add(transfer.phase->folders, target))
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
    return FinishPatch(transfer, pack, target, support, patch, deltas, sources, changes->indexBytes, true);
}

PatchOutcome PatchEntry(Transfer& transfer, const PackRef& pack, const std::string& target, ServerSupport& support)
{
    const File& entry = *transfer.currentFile;
    if (!support.ranges || !PackIndexBytesReadable(pack.indexBytes) || pack.indexBytes > pack.size)
        return PatchOutcome::Fallback;
    const std::string address = Utf16ToUtf8(transfer.settings.address);
    // Named from its first request on: finding its chunks in the local files takes a while.
    if (transfer.phase->ShowEntry(transfer, entry))
        transfer.report.ShowDetails(true);
    if (entry.holdsDeltaBase && entry.bytes) {
        if (const PatchOutcome outcome = PatchFromChanges(transfer, pack, target, support); outcome != PatchOutcome::Fallback)
            return outcome;
    }
    const std::string url = address + PackPath(pack);
    const std::optional<PackIndex> index = FetchIndex(transfer, url, pack);
    if (transfer.StopRequested())
        return PatchOutcome::Stopped;
    // A pack of another size than the list gives the file is not this entry's.
    if (!index || (entry.bytes && index->header.fileSize != *entry.bytes))
        return PatchOutcome::Fallback;
    LocalSources sources;
    AddLocalSources(transfer, target, sources);
    // Deltas need a local file to start from: a fresh install fetches none.
    const std::optional<DeltaIndex> deltaIndex =
        sources.Count() > 0 ? FetchDeltaIndex(transfer, address, pack, index->chunks.size(), index->header.fileSize) : std::nullopt;
    if (transfer.StopRequested())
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
    return FinishPatch(transfer, pack, target, support, patch, deltas, sources,
                       pack.indexBytes + (deltaIndex ? deltaIndex->indexBytes : 0), patched);
}
