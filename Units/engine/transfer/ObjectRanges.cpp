/*
 * Translates between offsets in a pack and offsets in its chunk objects. Missing pack ranges are
 * located as pieces, and a run of pieces rising within one object becomes a request; a later
 * attempt rebuilds it from what is still missing. Arriving object bytes are mapped back to pack
 * offsets through the same pieces.
 */
#include "Units/engine/transfer/ObjectRanges.h"

#include <algorithm>

namespace {

// Adds piece to the request's ranges, joined to the last when at most gap bytes lie between.
void AddRange(ObjectRequest& request, const PackPiece& piece, uint64_t gap)
{
    // With gap 256, a range 0 to 100 and a piece at 300 of length 50 join into 0 to 350, since 300
    // is within 356.
    if (!request.ranges.empty() && piece.objectOffset <= request.ranges.back().End() + gap)
        request.ranges.back().length = std::max(request.ranges.back().End(), piece.objectOffset + piece.length) - request.ranges.back().first;
    else
        request.ranges.push_back({piece.objectOffset, piece.length});
}

bool Follows(const ObjectRequest& request, const PackPiece& piece)
{
    // Reads the last piece, so the request must already hold one.
    return piece.object == request.object && piece.objectOffset >= request.pieces.back().objectOffset + request.pieces.back().length;
}

} // namespace

std::optional<ObjectRequest> NextObjectRequest(const PackLayout& layout, const std::vector<ByteRange>& missing, uint64_t gap,
                                               size_t perRequest)
{
    std::optional<ObjectRequest> request;
    for (const ByteRange& range : missing) {
        for (const PackPiece& piece : layout.Locate(range.first, range.length)) {
            if (!request) {
                request.emplace();
                request->object = piece.object;
            } else if (!Follows(*request, piece)) {
                return request;
            }
            const size_t before = request->ranges.size();
            // The piece is tried on a copy, so one that would exceed perRequest leaves the request
            // as it was; the first piece is taken regardless.
            ObjectRequest grown = *request;
            AddRange(grown, piece, gap);
            if (grown.ranges.size() > std::max<size_t>(perRequest, 1) && before > 0)
                return request;
            request->ranges = std::move(grown.ranges);
            request->pieces.push_back(piece);
            request->end = piece.packOffset + piece.length;
        }
    }
    return request;
}

ObjectRequest RemainingRequest(const ObjectRequest& request, const PackLayout& layout, const std::vector<ByteRange>& missing,
                               uint64_t gap)
{
    ObjectRequest left;
    left.object = request.object;
    left.end = request.end;
    for (const ByteRange& range : missing) {
        if (range.first >= request.end)
            break;
        // The range is cut at the request's end, so a retry never grows into the next request's
        // share.
        for (const PackPiece& piece : layout.Locate(range.first, std::min(range.End(), request.end) - range.first)) {
            if (piece.object != request.object || (!left.pieces.empty() && !Follows(left, piece)))
                return left;
            AddRange(left, piece, gap);
            left.pieces.push_back(piece);
        }
    }
    return left;
}

bool DeliverToPack(const std::vector<PackPiece>& pieces, uint64_t offset, std::string_view bytes, const RangeResponse::Sink& take)
{
    const uint64_t end = offset + bytes.size();
    // Finds the first piece ending after offset, which relies on pieces rising in the object.
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), offset,
        [](uint64_t at, const PackPiece& p) { return at < p.objectOffset + p.length; });
    for (; piece != pieces.end() && piece->objectOffset < end; ++piece) {
        const uint64_t from = std::max(offset, piece->objectOffset);
        const uint64_t to = std::min(end, piece->objectOffset + piece->length);
        // For a piece at object offset 300, pack offset 1000 and length 80, bytes 250 to 350
        // deliver their last 50 at 1000.
        if (from < to && !take(piece->packOffset + (from - piece->objectOffset), bytes.substr(from - offset, to - from)))
            return false;
    }
    return true;
}
