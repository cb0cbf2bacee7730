/*
 * Walks the changes of a delta in file order and builds a pack index, a table of locally held
 * chunks and the delta candidates. One running position lays the chunks end to end, so its last
 * value is the new file's size. The index and the local table grow together, one slot each per
 * chunk.
 */
#include "Units/engine/transfer/ChangedChunks.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCutter.h"

#include <algorithm>

ChangedChunks ChunksFromChanges(const DeltaIndex& changes, size_t source)
{
    ChangedChunks made;
    uint64_t position = 0;
    // The chunks a patch asks for are found by their offsets in the pack, which must not
    // fall: a copied run takes the offset where the last chunk of the pack ended.
    uint64_t packOffset = 0;
    const auto add = [&](PackChunk chunk, std::optional<LocalChunk> local) {
        chunk.position = position;
        position += chunk.size;
        made.index.chunks.push_back(chunk);
        made.local.push_back(local);
    };
    for (const ChangeEntry& change : changes.changes) {
        if (change.kind == ChangeKind::Copy) {
            // For a copy, at is the run's length and from its old offset; a run two and a half
            // limits long becomes three chunks, the last half a limit.
            for (uint64_t done = 0; done < change.at;) {
                const auto size = static_cast<uint32_t>(std::min<uint64_t>(change.at - done, PackChunkLimits.max));
                add(PackChunk{.offset = packOffset, .size = size}, LocalChunk{source, change.from + done});
                done += size;
            }
            continue;
        }
        if (change.kind == ChangeKind::Delta) {
            DeltaEntry entry = changes.entries[change.delta];
            // The number is read before add appends the chunk, so it is the one this chunk is
            // about to get.
            entry.chunk = static_cast<uint32_t>(made.index.chunks.size());
            made.deltas.push_back({entry, LocalChunk{source, change.from}});
        }
        // A chunk at 100 with 50 compressed bytes moves packOffset to 150, so a next one at 140
        // throws.
        if (change.at < packOffset)
            throw Exception("Invalid delta index: the pack's chunks out of order");
        packOffset = change.at;
        add(PackChunk{.offset = packOffset, .size = change.size, .compressedSize = change.compressed, .hash = change.hash},
            std::nullopt);
        packOffset += change.compressed;
    }
    made.index.header.fileSize = position;
    made.index.header.chunkCount = made.index.chunks.size();
    return made;
}
