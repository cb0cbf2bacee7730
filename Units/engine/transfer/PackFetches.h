#pragma once
// The requests for a pack's bytes and what lies beside them: its header and index, its table
// of chunk objects, its delta file's tables and deltas, and the chunks a patch misses, from
// the pack or from the chunk objects. Each is a Request through Perform with a range sink;
// how it ended is a RangeResult.
#include "Units/engine/manifest/PackRef.h"
#include "Units/engine/pack/DeltaIndex.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/PackLayout.h"
#include "Units/engine/transfer/RangeResponse.h"
#include "Units/engine/transfer/ServerSupport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class DeltaChunks;
class PatchAssembler;
class Transfer;

// How a request for a pack's bytes ended: done, of no use (the entry takes its object), or
// stopped (the run stops, or its connection failed for good: the phase fails).
enum class RangeResult { Complete, Refused, Stopped };

// A pack laid out in chunk objects: its index and where its chunks lie.
struct PackTable {
    PackIndex index;
    PackLayout layout;
};

// The pack's header and index, checked against the list's digest of them.
std::optional<PackIndex> FetchIndex(Transfer& transfer, const std::string& url, const PackRef& pack, RangeResult& result);

// The pack's table (PackLayout.h), checked against the list's digests of it and of the
// pack's index.
std::optional<PackTable> FetchTable(Transfer& transfer, const std::string& address, const PackRef& pack, RangeResult& result);

// The header and index of the pack's deltas, when the list names them; nullopt (result
// Refused) when they cannot be had: the chunks are fetched instead.
// chunks bounds the deltas' table: the pack's chunk count, or the most a pack may have when
// its index is not at hand.
std::optional<DeltaIndex> FetchDeltaIndex(Transfer& transfer, const std::string& address, const PackRef& pack,
                                          uint64_t chunks, uint64_t fileSize, RangeResult& result);

// Fetches the chosen deltas, a request for at most RangesPerRequest of their ranges at a
// time, as the pack's chunks are fetched; whatever does not arrive is left to the pack's
// chunks (Refused). Stopped when the run stops or its connection failed for good.
RangeResult FetchDeltas(Transfer& transfer, const std::string& url, const DeltaRef& delta, DeltaChunks& plan,
                        ServerSupport& support, const RangeResponse::Sink& take);

// The chunks the patch misses, from the pack: several ranges a request where the server
// answers them so, one range a request from the first whole answer to several on.
RangeResult FetchChunks(Transfer& transfer, const std::string& url, const PackRef& pack, PatchAssembler& patch,
                        ServerSupport& support, const RangeResponse::Sink& take);

// The chunks the patch misses, from the chunk objects the layout names: a request for one
// object's ranges at a time, in the pack's order, as FetchChunks asks the pack's.
RangeResult FetchObjectChunks(Transfer& transfer, const std::string& address, const PackLayout& layout, PatchAssembler& patch,
                              ServerSupport& support, const RangeResponse::Sink& take);
