#include "Units/engine/pack/LocalChunks.h"

#include "Platform/FileReader.h"
#include "Units/engine/pack/ChunkHash.h"
#include "Units/engine/pack/ChunkSplitter.h"

#include <map>
#include <vector>

std::vector<std::optional<uint64_t>> FindLocalChunks(FolderHandles& folders, const std::string& path, const PackIndex& index,
                                                     const std::function<bool()>& stop)
{
    std::vector<std::optional<uint64_t>> found(index.chunks.size());
    // A file may repeat a chunk: every entry with that hash takes the local copy.
    std::map<ChunkHash, std::vector<size_t>> wanted;
    for (size_t i = 0; i < index.chunks.size(); ++i)
        wanted[index.chunks[i].hash].push_back(i);

    FileReader file;
    if (!file.Open(folders, path))
        return found;
    uint64_t offset = 0;
    ChunkSplitter splitter([&](std::string_view chunk) {
        const auto match = wanted.find(ChunkHashOf(chunk));
        if (match != wanted.end()) {
            for (size_t i : match->second)
                if (!found[i] && index.chunks[i].size == chunk.size())
                    found[i] = offset;
        }
        offset += chunk.size();
    });
    std::vector<char> block(1 << 20);
    for (;;) {
        if (stop && stop())
            return found;
        const long n = file.Read(block.data(), block.size());
        if (n < 0)
            return found; // what was read so far still holds those chunks
        if (n == 0)
            break;
        splitter.Feed(block.data(), static_cast<size_t>(n));
    }
    splitter.Finish();
    return found;
}
