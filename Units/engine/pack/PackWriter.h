#pragma once
// Writes a file's pack (PackFormat.h). The file is read once, a batch of chunks at a time;
// chunks an earlier pack already holds (a ChunkStore) are copied from it, the others
// compressed, on `workers` threads when there is more than one. The pack goes to a
// temporary file beside the target and is renamed over it when complete.
//
//   const PackWritten written = WritePack("game/data/big.pak", "release/packs/<sha256>", &store, 2);
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/pack/PackFormat.h"

#include <cstdint>
#include <string>

class ChunkStore;

struct PackWritten {
    uint64_t packSize = 0;
    uint64_t indexBytes = 0;    // the header and index's length
    Sha256Digest indexSha256{}; // of the header and index
    size_t chunks = 0;
    size_t compressed = 0; // chunks compressed by this call; the others came from the store
    Sha256Digest fileSha256{}; // of the file as it was read (DescribePack: none)
};

struct PackOptions {
    const ChunkStore* store = nullptr;
    unsigned workers = 1;
    int level = PackLevel;
};

// Throws Exception when the file cannot be read, the pack cannot be written or zstd fails;
// the target is then left as it was.
PackWritten WritePack(const std::string& source, const std::string& target, const PackOptions& options);

// What WritePack reports for a pack already written: its header and index read back.
// Throws Exception when it cannot be read or is not a pack of the size its index says.
PackWritten DescribePack(const std::string& path);
