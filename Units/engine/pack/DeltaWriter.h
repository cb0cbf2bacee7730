#pragma once
// Writes the delta file of a new pack against the pack of the same path in the release
// before (DeltaFormat.h): each chunk of the new pack that the old one lacks is compressed
// with the old chunk it replaced as its reference, and kept when that is clearly smaller
// than the chunk's own frame. The file is named by its SHA-256 in folder.
//
//   if (auto delta = WriteDelta("release/packs/<old>", "release/packs/<new>", "release/packs", PackLevel)) ...
#include "Units/engine/manifest/PackRef.h"

#include <cstddef>
#include <optional>
#include <string>

struct DeltaWritten {
    DeltaRef ref;
    size_t deltas = 0;     // chunks given a delta
    size_t newChunks = 0;  // chunks the old pack lacked
    uint64_t chunkBytes = 0; // the compressed size of the chunks given a delta
};

// nullopt when no chunk is worth a delta (the packs hold the same chunks, or every edit is
// too large). Throws Exception when a pack cannot be read, is not a pack, or the file
// cannot be written.
std::optional<DeltaWritten> WriteDelta(const std::string& oldPack, const std::string& newPack, const std::string& folder,
                                       int level);
