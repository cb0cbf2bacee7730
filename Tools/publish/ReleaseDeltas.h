#pragma once
// Deltas of the release's new packs against the packs of the same paths in the release
// before (DeltaWriter.h), beside them in OUT_DIR/packs, named in the list with the entry's
// pack. The deltas of bundled (small) files lie in delta bundles instead, OUT_DIR/bundles/
// <SHA-256 of the bytes>, back to back in path order, so that an updater fetches those of
// many files with one range and object storage holds no object a file; such a file gets a
// delta only when it makes every new chunk. An entry whose pack did not change keeps the
// delta the release before named, as long as its file is still there.
#include "ReleaseManifest.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A delta bundle is closed once it holds this much.
inline constexpr uint64_t DeltaBundleTarget = 4ull * 1024 * 1024;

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
