#pragma once
// The chunks of a patch that come as deltas (pack/DeltaFormat.h): of the chunks no local file
// holds, those whose delta's reference a local file does hold, up to MaxDeltaBytesHeld of
// deltas; their bytes as they arrive; and the check of each against its chunk's hash before
// the patch counts on it. A delta that is damaged, cut or does not reproduce its chunk is
// dropped, and that chunk is fetched from the pack as it would be without deltas.
//
//   DeltaChunks plan(packIndex, DeltaCandidates(deltaIndex, local, references));
//   for each answer to the ranges of plan.MissingRanges(gap): plan.Receive(offset, bytes);
//   patch.UseDeltas(plan.Verified(sources));
#include "Units/engine/pack/ChunkDelta.h"
#include "Units/engine/pack/DeltaIndex.h"
#include "Units/engine/pack/LocalChunks.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/transfer/ByteRanges.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A chunk made from a delta and its reference in a local file.
struct DeltaChunk {
    LocalChunk reference;
    uint32_t referenceSize = 0;
    std::string frame;
};
// By the chunk's number in the pack's index.
using DeltaChunkMap = std::map<size_t, DeltaChunk>;

// A delta that could make a chunk: its entry (whose chunk is the number in the index the
// patch works with) and where a local file holds its reference.
struct DeltaCandidate {
    DeltaEntry entry;
    LocalChunk reference;
};

// The deltas of chunks no source holds whose reference a source holds. local: where a
// source holds each of the pack's chunks; references: where one holds each delta's
// reference (by the delta's place in its table).
std::vector<DeltaCandidate> DeltaCandidates(const DeltaIndex& deltas, const LocalChunkMap& local, const LocalChunkMap& references);

class DeltaChunks {
public:
    // Takes the candidates in order while their bytes stay within MaxDeltaBytesHeld, but
    // none that is no smaller than its chunk. pack outlives the plan.
    DeltaChunks(const PackIndex& pack, const std::vector<DeltaCandidate>& candidates);

    // The delta file's ranges still to fetch, neighbours at most gap bytes apart joined.
    std::vector<ByteRange> MissingRanges(uint64_t gap) const;
    // The deltas' bytes, and the compressed bytes of the chunks they stand for.
    uint64_t Bytes() const { return FBytes; }
    uint64_t ChunkBytes() const { return FChunkBytes; }
    bool Empty() const { return FChosen.empty(); }

    // Bytes of the delta file from offset on; bytes of no chosen delta are passed over, a
    // delta whose bytes come without its start is dropped. Always true: nothing a delta's
    // answer holds ends the patch.
    bool Receive(uint64_t offset, std::string_view bytes);
    // The bytes received whole so far.
    uint64_t Received() const;

    // The deltas received whole that reproduce their chunks from their references, taken out
    // of the plan.
    DeltaChunkMap Verified(const LocalSources& sources);

private:
    struct Chosen {
        DeltaEntry entry;
        LocalChunk reference;
        std::string frame;
        bool dropped = false;
    };
    std::vector<Chosen> FChosen; // in the order of their offsets
    const PackIndex& FPack;
    uint64_t FBytes = 0;
    uint64_t FChunkBytes = 0;
};
