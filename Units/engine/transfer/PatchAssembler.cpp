#include "Units/engine/transfer/PatchAssembler.h"

#include "Platform/Exception.h"

#include <algorithm>
#include <utility>

PatchAssembler::PatchAssembler(PackIndex index, LocalChunkMap local, const LocalSources& sources)
    : FIndex(std::move(index)), FLocal(std::move(local)), FSources(sources)
{
    FLocal.resize(FIndex.chunks.size());
}

bool PatchAssembler::Start(FolderHandles& folders, const std::string& target, bool withSha256, bool background)
{
    // The kernel's copies pay off where the digest has a thread of its own to read them back.
    FCopies = background;
    FDigest = std::make_unique<OutputDigest>(withSha256, background, [this](uint64_t offset, char* buffer, size_t n) {
        return FOutput.ReadAt(static_cast<long long>(offset), buffer, n);
    });
    FDigests = {};
    // The part an interrupted run left may be one of the sources: its name goes before the
    // new part is made, so that the new one is a new file and the source keeps its bytes.
    EntryOutput::RemoveLeftover(folders, target);
    return FOutput.Open(folders, target);
}

std::vector<ByteRange> PatchAssembler::MissingRanges(uint64_t gap) const
{
    std::vector<ByteRange> ranges;
    for (size_t i = FNext; i < FIndex.chunks.size(); ++i)
        if (!Held(i))
            ranges.push_back({FIndex.chunks[i].offset, FIndex.chunks[i].compressedSize});
    return MergeRanges(std::move(ranges), gap);
}

uint64_t PatchAssembler::MissingBytes() const
{
    uint64_t bytes = 0;
    for (size_t i = FNext; i < FIndex.chunks.size(); ++i)
        if (!Held(i))
            bytes += FIndex.chunks[i].compressedSize;
    return bytes;
}

size_t PatchAssembler::ChunkAt(uint64_t packOffset) const
{
    const auto after = std::upper_bound(FIndex.chunks.begin(), FIndex.chunks.end(), packOffset,
                                        [](uint64_t offset, const PackChunk& chunk) { return offset < chunk.offset; });
    if (after == FIndex.chunks.begin() || packOffset >= (after - 1)->offset + (after - 1)->compressedSize)
        throw Exception("The pack's answer holds bytes outside its chunks, at " + std::to_string(packOffset));
    return static_cast<size_t>(after - FIndex.chunks.begin()) - 1;
}

// The chunk in FChunk goes to the output and to the digest, which hands back a buffer for
// the next (the same one, unless the hashing runs on its own thread).
bool PatchAssembler::WriteChunk()
{
    if (!FOutput.Write(FChunk.data(), FChunk.size()))
        return false;
    FWritten += FChunk.size();
    FChunk = FDigest->Take(std::move(FChunk));
    return true;
}

// Writes the chunks before `end` that come from the local sources. The bytes copied are not
// hashed again here: should the file have changed since it was cut, the digests of the
// whole entry refuse the result.
bool PatchAssembler::WriteUpTo(size_t end)
{
    for (; FNext < end; ++FNext) {
        const PackChunk& chunk = FIndex.chunks[FNext];
        if (const auto delta = FDeltas.find(FNext); delta != FDeltas.end()) {
            const DeltaChunk& made = delta->second;
            FReference.resize(made.referenceSize);
            if (!FSources.ReadAt(made.reference.source, made.reference.offset, FReference.data(), FReference.size()))
                throw Exception(FSources.Path(made.reference.source) + " changed while it was patched");
            FDeltaDecoder.Decode(made.frame, FReference, chunk, FChunk);
            FDeltas.erase(delta);
            if (!WriteChunk())
                return false;
            continue;
        }
        if (!FLocal[FNext])
            throw Exception("The pack's answer left out the chunk at " + std::to_string(chunk.offset));
        const LocalChunk& at = *FLocal[FNext];
        // Copied by the kernel where it can (no pass through this process; its digest reads
        // the output back), else read and written.
        if (FCopies) {
            size_t copied = 0;
            if (FOutput.CopyFrom(FSources.Reader(at.source), static_cast<long long>(at.offset), chunk.size, copied)) {
                FDigest->Written(FWritten, chunk.size);
                FWritten += chunk.size;
                continue;
            }
            if (copied > 0)
                throw Exception(FSources.Path(at.source) + " changed while it was patched");
            FCopies = false;
        }
        FChunk.resize(chunk.size);
        if (!FSources.ReadAt(at.source, at.offset, FChunk.data(), chunk.size))
            throw Exception(FSources.Path(at.source) + " changed while it was patched");
        if (!WriteChunk())
            return false;
    }
    return true;
}

bool PatchAssembler::Receive(uint64_t offset, std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t c = ChunkAt(offset);
        const PackChunk& chunk = FIndex.chunks[c];
        const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes.size(), chunk.offset + chunk.compressedSize - offset));
        if (c >= FNext && !Held(c)) {
            // A chunk starts over whenever its first byte comes (a retry asks for it again).
            if (offset == chunk.offset) {
                if (FFrameChunk != SIZE_MAX)
                    FDropped += FFrame.size();
                FFrame.clear();
                FFrameChunk = c;
            } else if (FFrameChunk != c || offset != chunk.offset + FFrame.size()) {
                throw Exception("The pack's answer sent part of the chunk at " + std::to_string(chunk.offset) + " without its start");
            }
            FFrame.append(bytes.substr(0, take));
            if (FFrame.size() == chunk.compressedSize) {
                if (!WriteUpTo(c))
                    return false;
                try {
                    FDecoder.Decode(FFrame, chunk, FChunk);
                } catch (const Exception&) {
                    // Damaged on the way, most likely: it comes again, alone, a few times.
                    FDamagedTimes = FDamagedChunk == c ? FDamagedTimes + 1 : 1;
                    FDamagedChunk = c;
                    if (FDamagedTimes > ChunkAttempts)
                        throw;
                    // What came of it and after it in these bytes comes again.
                    FDropped += FFrame.size() + bytes.size() - take;
                    FFrame.clear();
                    FFrameChunk = SIZE_MAX;
                    FDamaged = true;
                    return false;
                }
                if (!WriteChunk())
                    return false;
                FNext = c + 1;
                FFrameChunk = SIZE_MAX;
                FFrame.clear();
            }
        }
        offset += take;
        bytes.remove_prefix(take);
    }
    return true;
}

bool PatchAssembler::Finish()
{
    if (!WriteUpTo(FIndex.chunks.size()))
        return false;
    FDigests = FDigest->Final();
    FDigest.reset();
    return true;
}
