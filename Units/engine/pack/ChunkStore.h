#pragma once
// Chunks that earlier packs already hold compressed, by hash: a pack writer copies their
// frames instead of compressing the chunks again, so republishing a large file with small
// edits compresses only the chunks that changed.
//
//   ChunkStore store;
//   store.AddPack("release/packs/<sha256>");   // its index only is read
//   if (auto frame = store.Find(hash, size)) ... the chunk's zstd frame, checked ...
#include "Units/engine/pack/ChunkHash.h"
#include "Units/engine/pack/PackIndex.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class ChunkStore {
public:
    // Adds the chunks of the pack at path, reading its header and index. Throws Exception
    // when it cannot be read or is not a pack.
    void AddPack(const std::string& path);

    // The frame of a chunk with this hash and size from one of the packs, decoded and
    // checked against the hash first; nullopt when no pack holds such a chunk, or the copy
    // found does not decode to it (a damaged pack is then simply not used).
    // Safe to call from several threads at once.
    std::optional<std::string> Find(const ChunkHash& hash, uint32_t size) const;

    size_t Chunks() const { return FChunks.size(); }

private:
    std::vector<std::string> FPacks;
    struct Place {
        size_t pack = 0;
        PackChunk chunk;
    };
    std::map<ChunkHash, Place> FChunks;
};
