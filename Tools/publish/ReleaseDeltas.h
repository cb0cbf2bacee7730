#pragma once
// Deltas of the release's new packs against the packs of the same paths in the release
// before (DeltaWriter.h), beside them in OUT_DIR/packs, named in the list with the entry's
// pack. An entry whose pack did not change keeps the delta the release before named, as
// long as its file is still there.
#include "ReleaseManifest.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ReleaseDeltasSummary {
    size_t files = 0;      // delta files made or kept
    size_t deltas = 0;     // chunks given a delta by this call
    size_t newChunks = 0;  // chunks the packs before lacked
    uint64_t bytes = 0;    // the delta files' length
    uint64_t chunkBytes = 0; // the compressed chunks they stand for
};

// Gives entries (whose packs are written) their deltas. A pair of packs that cannot be read
// gets none; throws Exception when a delta file cannot be written.
void AddReleaseDeltas(const std::string& outDir, std::vector<ReleaseEntry*>& entries,
                      const std::map<std::string, ReleaseEntry>& earlier, ReleaseDeltasSummary& summary);
