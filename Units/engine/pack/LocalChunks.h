#pragma once
// Which chunks of a pack a local file already holds: the file cut as publish cut the
// release's file (ChunkSplitter), each of its chunks looked up in the pack's index by hash
// and size. The file is read once, in blocks, holding one chunk at a time; this is what
// makes a patch cost the changed chunks instead of the whole file.
#include "Units/engine/pack/PackIndex.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FolderHandles;

// For each chunk of the index, the offset in the file at path (reached through folders, no
// link followed) of a chunk with the same hash and size; nothing where the file holds none.
// A file that cannot be read, or is no regular file, holds none. stop is asked between
// blocks: true ends the search, keeping what was found.
std::vector<std::optional<uint64_t>> FindLocalChunks(FolderHandles& folders, const std::string& path, const PackIndex& index,
                                                     const std::function<bool()>& stop = {});
