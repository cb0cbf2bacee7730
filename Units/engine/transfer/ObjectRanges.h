#pragma once
// A pack laid out in chunk objects (pack/PackLayout.h), fetched as if it were one object:
// the pack's missing ranges become requests for ranges of one chunk object at a time, in the
// pack's order (a PatchAssembler takes the pack's bytes in order), and the object's bytes
// that arrive go back to the pack's offsets they stand for.
//
//   std::optional<ObjectRequest> next = NextObjectRequest(layout, patch.MissingRanges(0), gap, 100);
//   ... ask for next->ranges of object next->object; each part of the answer:
//   DeliverToPack(next->pieces, offset, bytes, take);   // take(packOffset, bytes)
#include "Units/engine/pack/PackLayout.h"
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/RangeResponse.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct ObjectRequest {
    uint32_t object = 0;
    std::vector<PackPiece> pieces; // the pack's bytes asked for, in order, rising in the object too
    std::vector<ByteRange> ranges; // the object's ranges that hold them, neighbours joined
    uint64_t end = 0;              // where the request's share of the pack ends
};

// The next request for the pack's ranges `missing` (in order, none of them joined across
// bytes already there): the first pieces that lie in one object one after another, in at
// most perRequest ranges of it (pieces at most gap bytes apart joined). nullopt when nothing
// is missing.
std::optional<ObjectRequest> NextObjectRequest(const PackLayout& layout, const std::vector<ByteRange>& missing, uint64_t gap,
                                               size_t perRequest);

// What is left of request's share when `missing` is missing now (a later attempt).
ObjectRequest RemainingRequest(const ObjectRequest& request, const PackLayout& layout, const std::vector<ByteRange>& missing,
                               uint64_t gap);

// Hands the object's bytes from offset on to take, at the pack's offsets of the pieces they
// belong to (bytes between the pieces are passed over). False when take refuses them.
bool DeliverToPack(const std::vector<PackPiece>& pieces, uint64_t offset, std::string_view bytes, const RangeResponse::Sink& take);
