#pragma once
// A delta file's header and tables (DeltaFormat.h), read with every number bounded before
// anything is allocated, and written.
#include "Units/engine/pack/ChunkHash.h"
#include "Units/engine/pack/DeltaFormat.h"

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

struct ChangeEntry {
    ChangeKind kind = ChangeKind::Copy;
    uint32_t size = 0;       // chunk, delta: the chunk's bytes
    uint64_t from = 0;       // copy: the old file's offset; delta: its reference's
    uint64_t at = 0;         // copy: the run's length; chunk, delta: the chunk's offset in the pack
    uint32_t compressed = 0; // chunk, delta: its compressed size in the pack
    uint32_t delta = 0;      // delta: its number in the delta table
    ChunkHash hash{};        // chunk, delta: the chunk's hash

    uint64_t Bytes() const { return kind == ChangeKind::Copy ? at : size; }
};

struct DeltaIndex {
    std::vector<DeltaEntry> entries;
    std::vector<ChangeEntry> changes;
    uint64_t oldFileSize = 0;
    uint64_t indexBytes = 0;

    // The whole file's length.
    uint64_t FileSize() const;
};

// The header and tables, exactly the bytes given, for a pack of `chunks` chunks (a bound,
// when its index is not at hand) and a file of `fileSize` bytes. Throws Exception when the
// bytes are not this format or not as long as the header says; when the deltas' chunk
// numbers do not rise within the pack, a reference's size is 0 or above the chunk limit, or
// a delta's size 0 or above MaxCompressedChunk; when a change is of no known kind, a copy
// reaches past the old file, a chunk's sizes are out of the pack's bounds or a delta's
// number out of its table, or the changes do not add up to the file.
DeltaIndex ReadDeltaIndex(std::string_view bytes, uint64_t chunks, uint64_t fileSize);

// The header and tables (the entries' offsets are not read).
std::string WriteDeltaIndex(const std::vector<DeltaEntry>& entries, const std::vector<ChangeEntry>& changes,
                            uint64_t oldFileSize);
