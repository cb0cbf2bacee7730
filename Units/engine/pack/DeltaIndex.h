#pragma once
// A delta file's header and index (DeltaFormat.h), read with every number bounded against
// the pack it belongs to before anything is allocated, and written.
#include "Units/engine/pack/ChunkHash.h"
#include "Units/engine/pack/PackIndex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DeltaEntry {
    uint32_t chunk = 0;         // the new chunk's number in the pack's index
    uint32_t referenceSize = 0; // the old chunk's size
    uint32_t size = 0;          // the delta's bytes
    ChunkHash reference{};      // the old chunk's hash
    uint64_t offset = 0;        // where the delta starts in the delta file
};

struct DeltaIndex {
    std::vector<DeltaEntry> entries;
    uint64_t indexBytes = 0;

    // The whole file's length.
    uint64_t FileSize() const;
};

// The header and index's length from the first DeltaHeaderBytes (more may follow), for a
// pack of `chunks` chunks. Throws Exception when the bytes are too few, not this format, or
// name more entries than the pack has chunks.
uint64_t ReadDeltaIndexLength(std::string_view bytes, uint64_t chunks);

// The header and index, exactly the bytes given, for the pack whose index is `pack`. Throws
// Exception as ReadDeltaIndexLength does, and when the chunk numbers do not rise within the
// pack, a reference's size is 0 or above the chunk limit, or a delta's size is 0 or above
// MaxCompressedChunk.
DeltaIndex ReadDeltaIndex(std::string_view bytes, const PackIndex& pack);

// The header and index of the given entries (their offsets are not read).
std::string WriteDeltaIndex(const std::vector<DeltaEntry>& entries);
