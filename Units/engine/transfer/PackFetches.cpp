#include "Units/engine/transfer/PackFetches.h"

#include "Platform/Exception.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/DeltaFormat.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/DeltaChunks.h"
#include "Units/engine/transfer/ObjectRanges.h"
#include "Units/engine/transfer/PatchAssembler.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/Transfer.h"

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

} // namespace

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
