/*
 * Chooses which deltas to fetch, collects their bytes from answers that come in pieces, and keeps
 * those that decode against their references. The plan is built once, then MissingRanges and
 * Receive may alternate over several answers, and Verified ends it by emptying FChosen. Candidates
 * must come in rising offset order, because the constructor keeps their order and Receive searches
 * it by halves.
 */
#include "Units/engine/transfer/DeltaChunks.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/DeltaFormat.h"

#include <algorithm>

std::vector<DeltaCandidate> DeltaCandidates(const DeltaIndex& deltas, const LocalChunkMap& local, const LocalChunkMap& references)
{
    std::vector<DeltaCandidate> candidates;
    for (size_t d = 0; d < deltas.entries.size() && d < references.size(); ++d) {
        const DeltaEntry& entry = deltas.entries[d];
        if (entry.chunk < local.size() && !local[entry.chunk] && references[d])
            candidates.push_back({entry, *references[d]});
    }
    return candidates;
}

DeltaChunks::DeltaChunks(const PackIndex& pack, const std::vector<DeltaCandidate>& candidates) : FPack(pack)
{
    for (const DeltaCandidate& candidate : candidates) {
        const DeltaEntry& entry = candidate.entry;
        if (entry.chunk >= pack.chunks.size())
            continue;
        // A delta no smaller than its chunk (a release made by another writer) is not worth it.
        if (entry.size >= pack.chunks[entry.chunk].compressedSize || FBytes + entry.size > MaxDeltaBytesHeld)
            continue;
        FChosen.push_back(Chosen{entry, candidate.reference, {}, false});
        FBytes += entry.size;
        FChunkBytes += pack.chunks[entry.chunk].compressedSize;
    }
}

std::vector<ByteRange> DeltaChunks::MissingRanges(uint64_t gap) const
{
    std::vector<ByteRange> ranges;
    // A delta received in part is asked for whole, since its first byte clears the frame; a
    // dropped one is not asked for again.
    for (const Chosen& chosen : FChosen)
        if (!chosen.dropped && chosen.frame.size() < chosen.entry.size)
            ranges.push_back({chosen.entry.offset, chosen.entry.size});
    return MergeRanges(std::move(ranges), gap);
}

bool DeltaChunks::Receive(uint64_t offset, std::string_view bytes)
{
    // Each pass uses up one stretch of bytes. With deltas at 0 to 100 and 120 to 170, 50 bytes
    // from offset 90 give 10 to the first, skip 20 and start the second with 20.
    while (!bytes.empty() && !FChosen.empty()) {
        // Finds the first delta that starts beyond offset, so the one before it is the last that
        // could hold this byte.
        const auto after = std::upper_bound(FChosen.begin(), FChosen.end(), offset,
                                            [](uint64_t at, const Chosen& c) { return at < c.entry.offset; });
        if (after == FChosen.begin()) {
            const uint64_t skip = std::min<uint64_t>(bytes.size(), after->entry.offset - offset);
            offset += skip;
            bytes.remove_prefix(static_cast<size_t>(skip));
            continue;
        }
        Chosen& chosen = *(after - 1);
        const uint64_t end = chosen.entry.offset + chosen.entry.size;
        if (offset >= end) {
            // Between two chosen deltas (a joined gap), or past the last.
            const uint64_t next = after == FChosen.end() ? offset + bytes.size() : after->entry.offset;
            const uint64_t skip = std::min<uint64_t>(bytes.size(), next - offset);
            offset += skip;
            bytes.remove_prefix(static_cast<size_t>(skip));
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes.size(), end - offset));
        if (offset == chosen.entry.offset) {
            // A delta starts over whenever its first byte comes (a retry asks for it again).
            chosen.frame.clear();
            chosen.dropped = false;
        }
        // Bytes must continue the frame exactly: with 40 held, a piece at the delta's byte 60
        // drops it. A frame already whole ignores repeated later bytes.
        if (!chosen.dropped && offset == chosen.entry.offset + chosen.frame.size())
            chosen.frame.append(bytes.substr(0, take));
        else if (chosen.frame.size() < chosen.entry.size)
            chosen.dropped = true;
        offset += take;
        bytes.remove_prefix(take);
    }
    return true;
}

uint64_t DeltaChunks::Received() const
{
    uint64_t bytes = 0;
    for (const Chosen& chosen : FChosen)
        if (chosen.frame.size() == chosen.entry.size)
            bytes += chosen.entry.size;
    return bytes;
}

DeltaChunkMap DeltaChunks::Verified(const LocalSources& sources)
{
    DeltaChunkMap verified;
    DeltaDecoder decoder;
    std::string reference, chunk;
    for (Chosen& chosen : FChosen) {
        if (chosen.dropped || chosen.frame.size() != chosen.entry.size)
            continue;
        reference.resize(chosen.entry.referenceSize);
        if (!sources.ReadAt(chosen.reference.source, chosen.reference.offset, reference.data(), reference.size()))
            continue;
        try {
            // The decoded chunk serves as a test here; the map keeps the smaller frame and its
            // reference instead.
            decoder.Decode(chosen.frame, reference, FPack.chunks[chosen.entry.chunk], chunk);
        } catch (const Exception&) {
            continue;
        }
        // If two deltas make the same chunk, emplace keeps the first.
        verified.emplace(chosen.entry.chunk, DeltaChunk{chosen.reference, chosen.entry.referenceSize, std::move(chosen.frame)});
    }
    // Frames may have been moved out, so the plan cannot be used again; Bytes and ChunkBytes keep
    // their totals.
    FChosen.clear();
    return verified;
}
