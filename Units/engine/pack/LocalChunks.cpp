/*
 * Finds wanted chunks in local files by cutting each file and looking up the hash of every piece,
 * then reads the found bytes back. Add comes first; the number Find stores as a chunk's source is
 * the file's place in that order, and ReadAt takes the same number.
 */
#include "Units/engine/pack/LocalChunks.h"

#include "Units/engine/pack/ChunkHash.h"
#include "Units/engine/pack/ChunkSplitter.h"

#include <map>

bool LocalSources::Add(FolderHandles& folders, const std::string& path)
{
    auto file = std::make_unique<FileReader>();
    if (!file->Open(folders, path))
        return false;
    // Both vectors grow together, and only after the open succeeded, so one source number fits
    // both.
    FPaths.push_back(path);
    FFiles.push_back(std::move(file));
    return true;
}

LocalChunkMap LocalSources::Find(const PackIndex& index, const std::function<bool()>& stop)
{
    std::vector<WantedChunk> chunks;
    chunks.reserve(index.chunks.size());
    for (const PackChunk& chunk : index.chunks)
        chunks.push_back({chunk.hash, chunk.size});
    return Find(chunks, stop);
}

LocalChunkMap LocalSources::Find(const std::vector<WantedChunk>& chunks, const std::function<bool()>& stop)
{
    LocalChunkMap found(chunks.size());
    // A file may repeat a chunk: every entry with that hash takes the local copy.
    std::map<ChunkHash, std::vector<size_t>> wanted;
    for (size_t i = 0; i < chunks.size(); ++i)
        wanted[chunks[i].hash].push_back(i);

    std::vector<char> block(1 << 20);
    for (size_t source = 0; source < FFiles.size(); ++source) {
        // Counts the bytes of the chunks cut so far, not the bytes read, since a chunk may end
        // anywhere in a block.
        uint64_t offset = 0;
        ChunkSplitter splitter([&](std::string_view chunk) {
            const auto match = wanted.find(ChunkHashOf(chunk));
            if (match != wanted.end()) {
                // An entry already found is left alone, which is what makes the earliest source
                // win.
                for (size_t i : match->second)
                    if (!found[i] && chunks[i].size == chunk.size())
                        found[i] = LocalChunk{source, offset};
            }
            offset += chunk.size();
        });
        for (long long at = 0;;) {
            if (stop && stop())
                return found;
            const long n = FFiles[source]->ReadAt(at, block.data(), block.size());
            if (n <= 0)
                break; // an error keeps what was read so far: those chunks are still there
            splitter.Feed(block.data(), static_cast<size_t>(n));
            at += n;
        }
        splitter.Finish();
    }
    return found;
}

bool LocalSources::ReadAt(size_t source, uint64_t offset, char* data, size_t n) const
{
    // A read may return less than asked: if 60 of 100 bytes arrive, the next round asks for 40 at
    // offset + 60. On failure, data may already be partly overwritten.
    for (size_t done = 0; done < n;) {
        const long got = FFiles[source]->ReadAt(static_cast<long long>(offset + done), data + done, n - done);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}
