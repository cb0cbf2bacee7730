#pragma once
// What a patch works with when the installed file is the one a delta file's changes start
// from (pack/DeltaFormat.h): an index of the new file made from the changes alone, so that
// neither the pack's index is fetched nor the installed file cut. Runs copied from the old
// file become chunks held locally (at most the chunk limit each, so no buffer grows past
// it), chunks of the pack keep their place in it, and deltas are candidates for DeltaChunks
// against references at the offsets the changes give.
#include "Units/engine/pack/DeltaIndex.h"
#include "Units/engine/pack/LocalChunks.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/transfer/DeltaChunks.h"

#include <cstddef>
#include <vector>

struct ChangedChunks {
    PackIndex index;
    LocalChunkMap local;
    std::vector<DeltaCandidate> deltas;
};

// source: the installed file's number among the patch's sources. Throws Exception when the
// changes name the pack's chunks out of their order in it.
ChangedChunks ChunksFromChanges(const DeltaIndex& changes, size_t source);
