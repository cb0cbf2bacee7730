#pragma once
// Which chunks of a pack the local files already hold: each file cut as publish cut the
// release's file (ChunkSplitter), each of its chunks looked up in the pack's index by hash
// and size. This is what makes a patch cost the changed chunks instead of the whole file.
// The sources are the installed file, the part an interrupted run left of the new one, and
// files of the same name that the run replaces; each is read once, in blocks, holding one
// chunk at a time, and stays open until the entry is written, so the bytes copied later are
// the bytes that were cut, whatever happens to the file's name meanwhile.
#include "Platform/FileReader.h"
#include "Units/engine/pack/PackIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FolderHandles;

// Where a chunk lies locally: which source, at which offset.
struct LocalChunk {
    size_t source = 0;
    uint64_t offset = 0;
};
// For each chunk of an index, where a source holds it, if one does.
using LocalChunkMap = std::vector<std::optional<LocalChunk>>;

// A chunk looked for by its hash and size.
struct WantedChunk {
    ChunkHash hash{};
    uint32_t size = 0;
};

class LocalSources {
public:
    // Opens path (relative to the folders' base, no link followed) as the next source;
    // false, and nothing added, when it is missing or no regular file.
    bool Add(FolderHandles& folders, const std::string& path);

    // Cuts the sources in the order they were added: the first that holds a chunk gives it.
    // stop is asked between blocks: true ends the search, keeping what was found. A source
    // that cannot be read further keeps what was read of it.
    LocalChunkMap Find(const PackIndex& index, const std::function<bool()>& stop = {});
    // The same for any chunks (the index's and the references of its deltas, in one read).
    LocalChunkMap Find(const std::vector<WantedChunk>& wanted, const std::function<bool()>& stop = {});

    // Reads n bytes of a source from offset on; false when the source no longer has them.
    bool ReadAt(size_t source, uint64_t offset, char* data, size_t n) const;
    const std::string& Path(size_t source) const { return FPaths[source]; }
    // The source's open file (a copy of its bytes is made from it).
    const FileReader& Reader(size_t source) const { return *FFiles[source]; }
    // The source's size when it was opened.
    long long Size(size_t source) const { return FFiles[source]->Size(); }
    size_t Count() const { return FFiles.size(); }

private:
    std::vector<std::string> FPaths;
    std::vector<std::unique_ptr<FileReader>> FFiles;
};
