#include "Units/engine/pack/DeltaWriter.h"

#include "Platform/Exception.h"
#include "Platform/FileReader.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/ChunkDecoder.h"
#include "Units/engine/pack/ChunkCutter.h"
#include "Units/engine/pack/ChunkDelta.h"
#include "Units/engine/pack/ChunkHash.h"
#include "Units/engine/pack/DeltaFormat.h"
#include "Units/engine/pack/DeltaIndex.h"
#include "Units/engine/pack/PackIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

class PackFile {
public:
    explicit PackFile(const std::string& path, const Sha256Digest& name) : name(name), FPath(path)
    {
        if (!FFile.Open(path))
            throw Exception(path + ": " + std::strerror(errno));
        const PackHeader header = ReadPackHeader(Read(0, PackHeaderBytes));
        index = ReadPackIndex(Read(0, header.indexBytes));
        if (FFile.Size() != static_cast<long long>(index.PackSize()))
            throw Exception(path + ": not the size its index says");
    }

    std::string Chunk(size_t i)
    {
        std::string bytes;
        FDecoder.Decode(Frame(i), index.chunks[i], bytes);
        return bytes;
    }
    std::string Frame(size_t i) { return Read(index.chunks[i].offset, index.chunks[i].compressedSize); }

    PackIndex index;
    Sha256Digest name;

private:
    std::string Read(uint64_t offset, uint64_t n) const
    {
        std::string bytes(n, '\0');
        for (uint64_t done = 0; done < n;) {
            const long got = FFile.ReadAt(static_cast<long long>(offset + done), bytes.data() + done, n - done);
            if (got <= 0)
                throw Exception(FPath + ": " + (got < 0 ? std::strerror(errno) : "shorter than its index says"));
            done += static_cast<uint64_t>(got);
        }
        return bytes;
    }

    std::string FPath;
    FileReader FFile;
    ChunkDecoder FDecoder;
};

// Bytes of the old file a delta is made against: one old chunk or two neighbours.
struct Reference {
    uint64_t position = 0;
    uint32_t size = 0;
    ChunkHash hash{};
    std::vector<size_t> chunks;
};

// The old chunks a new one may have replaced: the one after the old chunk that the last
// kept chunk before it matched, and the old chunk at the same place in the file (an
// insertion or a repeated chunk may make either the better one).
std::vector<std::vector<size_t>> References(const PackIndex& old, const PackIndex& fresh)
{
    std::map<ChunkHash, size_t> oldAt;
    for (size_t j = 0; j < old.chunks.size(); ++j)
        oldAt.try_emplace(old.chunks[j].hash, j);

    std::vector<std::vector<size_t>> references(fresh.chunks.size());
    size_t next = 0; // the old chunk after the last one matched
    for (size_t i = 0; i < fresh.chunks.size(); ++i) {
        const PackChunk& chunk = fresh.chunks[i];
        if (const auto found = oldAt.find(chunk.hash); found != oldAt.end()) {
            // A chunk the old file holds more than once is the one that goes on from the last.
            next = (next < old.chunks.size() && old.chunks[next].hash == chunk.hash ? next : found->second) + 1;
            continue;
        }
        if (next < old.chunks.size())
            references[i].push_back(next++);
        const auto at = std::upper_bound(old.chunks.begin(), old.chunks.end(), chunk.position,
                                         [](uint64_t position, const PackChunk& c) { return position < c.position; });
        if (at != old.chunks.begin()) {
            const auto j = static_cast<size_t>(at - old.chunks.begin()) - 1;
            if (references[i].empty() || references[i][0] != j)
                references[i].push_back(j);
        }
    }
    return references;
}

} // namespace

std::optional<DeltaMade> MakeDelta(const PackRef& oldPack, const PackRef& newPack, const std::string& folder, int level,
                                   const std::optional<Sha256Digest>& olderPack)
{
    PackFile old(folder + "/" + Sha256Text(oldPack.name), oldPack.name), fresh(folder + "/" + Sha256Text(newPack.name), newPack.name);
    const std::vector<std::vector<size_t>> references = References(old.index, fresh.index);
    std::optional<PackFile> older;
    std::map<ChunkHash, size_t> olderAt;
    std::vector<std::vector<size_t>> olderReferences;
    if (olderPack) {
        older.emplace(folder + "/" + Sha256Text(*olderPack), *olderPack);
        for (size_t k = 0; k < older->index.chunks.size(); ++k)
            olderAt.try_emplace(older->index.chunks[k].hash, k);
        olderReferences = References(older->index, fresh.index);
    }
    DeltaCompressor compressor(level);
    DeltaWritten written;
    std::vector<DeltaEntry> entries;
    std::vector<ChangeEntry> changes;
    std::string deltas;
    std::map<ChunkHash, size_t> oldAt;
    for (size_t j = 0; j < old.index.chunks.size(); ++j)
        oldAt.try_emplace(old.index.chunks[j].hash, j);
    size_t next = 0; // the old chunk after the last one copied
    for (size_t i = 0; i < fresh.index.chunks.size(); ++i) {
        const PackChunk& chunk = fresh.index.chunks[i];
        if (const auto kept = oldAt.find(chunk.hash); kept != oldAt.end()) {
            // A chunk the old file holds more than once is copied from where the last copy
            // goes on, so that runs of kept chunks stay one copy each.
            const size_t j = next < old.index.chunks.size() && old.index.chunks[next].hash == chunk.hash ? next : kept->second;
            next = j + 1;
            const uint64_t from = old.index.chunks[j].position;
            if (!changes.empty() && changes.back().kind == ChangeKind::Copy && changes.back().from + changes.back().at == from)
                changes.back().at += chunk.size;
            else
                changes.push_back(ChangeEntry{.kind = ChangeKind::Copy, .from = from, .at = chunk.size});
            // A chunk the release before brought, that the one before it lacked: a delta
            // against the chunk that one held serves an updater that skipped a release.
            if (older && !olderAt.contains(chunk.hash) && !olderReferences[i].empty()) {
                const std::string bytes = fresh.Chunk(i);
                std::string frame;
                const PackChunk* reference = nullptr;
                for (const size_t k : olderReferences[i]) {
                    std::string made = compressor.Compress(bytes, older->Chunk(k));
                    if (!reference || made.size() < frame.size()) {
                        frame = std::move(made);
                        reference = &older->index.chunks[k];
                    }
                }
                if (frame.size() * 4 <= uint64_t{chunk.compressedSize} * DeltaKeptQuarters) {
                    entries.push_back(DeltaEntry{.chunk = static_cast<uint32_t>(i), .referenceSize = reference->size,
                                                 .size = static_cast<uint32_t>(frame.size()), .reference = reference->hash});
                    deltas += frame;
                    ++written.olderDeltas;
                }
            }
            continue;
        }
        ++written.newChunks;
        ChangeEntry change{.kind = ChangeKind::Chunk, .size = chunk.size, .at = chunk.offset,
                           .compressed = chunk.compressedSize, .hash = chunk.hash};
        // The smaller delta of the candidates: each old chunk it may have replaced, and the
        // first of them together with the old chunk after it (an edit that moved the cut
        // between them makes one new chunk of both). Only an updater that holds the old file
        // whole (its changes tell where) can take the latter: no cut of a file finds two
        // chunks as one.
        std::string frame;
        std::optional<Reference> reference;
        if (!references[i].empty()) {
            const std::string bytes = fresh.Chunk(i);
            std::vector<Reference> candidates;
            for (const size_t j : references[i])
                candidates.push_back({old.index.chunks[j].position, old.index.chunks[j].size, old.index.chunks[j].hash, {j}});
            const size_t j = references[i][0];
            if (j + 1 < old.index.chunks.size()
                && uint64_t{old.index.chunks[j].size} + old.index.chunks[j + 1].size <= PackChunkLimits.max)
                candidates.push_back({old.index.chunks[j].position, old.index.chunks[j].size + old.index.chunks[j + 1].size, {}, {j, j + 1}});
            for (Reference& candidate : candidates) {
                std::string prefix;
                for (const size_t k : candidate.chunks)
                    prefix += old.Chunk(k);
                if (candidate.chunks.size() > 1)
                    candidate.hash = ChunkHashOf(prefix);
                std::string made = compressor.Compress(bytes, prefix);
                if (!reference || made.size() < frame.size()) {
                    frame = std::move(made);
                    reference = candidate;
                }
            }
        }
        if (reference) {
            if (frame.size() * 4 <= uint64_t{chunk.compressedSize} * DeltaKeptQuarters) {
                change.kind = ChangeKind::Delta;
                change.from = reference->position;
                change.delta = static_cast<uint32_t>(entries.size());
                entries.push_back(DeltaEntry{.chunk = static_cast<uint32_t>(i), .referenceSize = reference->size,
                                             .size = static_cast<uint32_t>(frame.size()), .reference = reference->hash});
                deltas += frame;
                written.chunkBytes += chunk.compressedSize;
            }
        }
        changes.push_back(change);
    }
    // A file that keeps nothing of the old one and has no delta is its pack alone.
    if (entries.empty() && std::none_of(changes.begin(), changes.end(), [](const ChangeEntry& c) { return c.kind == ChangeKind::Copy; }))
        return std::nullopt;
    const std::string index = WriteDeltaIndex(entries, changes, old.index.header.fileSize);
    std::string file = index + deltas;
    written.deltas = entries.size() - written.olderDeltas;
    written.ref = DeltaRef{.name = Sha256Of(file), .from = old.name, .size = file.size(), .indexBytes = index.size(),
                           .indexSha256 = Sha256Of(index)};
    return DeltaMade{written, std::move(file)};
}

std::optional<DeltaWritten> WriteDelta(const PackRef& oldPack, const PackRef& newPack, const std::string& folder, int level)
{
    const std::optional<DeltaMade> made = MakeDelta(oldPack, newPack, folder, level, std::nullopt);
    if (!made)
        return std::nullopt;
    const std::string target = folder + "/" + Sha256Text(made->written.ref.name);
    if (!FileExists(target))
        WriteFileAtomically(target, made->bytes);
    return made->written;
}
