#pragma once
// Writes the delta file of a new pack against the pack of the same path in the release
// before (DeltaFormat.h): what changed, as copies of the old file's runs and the new chunks;
// each new chunk compressed with the old chunk it replaced as its reference, and that delta
// kept when it is clearly smaller than the chunk's own frame. The file is named by its
// SHA-256 in folder, beside the packs.
//
//   if (const auto delta = WriteDelta(oldPack, newPack, "release/packs", PackLevel)) ...
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackRef.h"

#include <cstddef>
#include <optional>
#include <string>

struct DeltaWritten {
    DeltaRef ref;
    size_t deltas = 0;     // chunks given a delta
    size_t newChunks = 0;  // chunks the old pack lacked
    uint64_t chunkBytes = 0; // the compressed size of the chunks given a delta
    size_t olderDeltas = 0;  // kept chunks given a delta against the release two back
};

// nullopt when the new file keeps nothing of the old one and no chunk is worth a delta.
// Throws Exception when a pack in folder cannot be read, is not a pack, or the file cannot
// be written.
std::optional<DeltaWritten> WriteDelta(const PackRef& oldPack, const PackRef& newPack, const std::string& folder, int level);

// The same delta file's bytes, written nowhere (a small file's delta goes into a delta
// bundle). With olderPack (the pack, in folder, of the release before the old one: the file
// the old pack's own delta started from), the chunks the new file keeps from the old one
// that the older one lacked get deltas against the older one's chunks too, which no change
// names: an updater that skipped a release finds their references by cutting its file, as
// it finds every delta's. Throws Exception when a pack in folder cannot be read or is not
// a pack.
struct DeltaMade {
    DeltaWritten written;
    std::string bytes;
};
std::optional<DeltaMade> MakeDelta(const PackRef& oldPack, const PackRef& newPack, const std::string& folder, int level,
                                   const std::optional<Sha256Digest>& olderPack);
