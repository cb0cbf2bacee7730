#include "Units/engine/transfer/PatchAssembler.h"

#include "Platform/Exception.h"

#include <algorithm>
#include <utility>

PatchAssembler::PatchAssembler(PackIndex index, std::vector<std::optional<uint64_t>> local, std::string localPath)
    : FIndex(std::move(index)), FLocal(std::move(local)), FLocalPath(std::move(localPath))
{
    FLocal.resize(FIndex.chunks.size());
}

bool PatchAssembler::Start(FolderHandles& folders, const std::string& target, bool withSha256)
{
    MD5_Init(&FMd5);
    FWithSha256 = withSha256;
    if (withSha256)
        FSha256.Init();
    const bool anyLocal = std::any_of(FLocal.begin(), FLocal.end(), [](const auto& at) { return at.has_value(); });
    // The local file is opened before the temporary file exists, and read while the new
    // file is written beside it; a file that cannot be opened now holds nothing after all.
    if (anyLocal && !FLocalFile.Open(folders, FLocalPath))
        std::fill(FLocal.begin(), FLocal.end(), std::nullopt);
    return FOutput.Open(folders, target);
}

std::vector<ByteRange> PatchAssembler::MissingRanges(uint64_t gap) const
{
    std::vector<ByteRange> ranges;
    for (size_t i = FNext; i < FIndex.chunks.size(); ++i)
        if (!FLocal[i])
            ranges.push_back({FIndex.chunks[i].offset, FIndex.chunks[i].compressedSize});
    return MergeRanges(std::move(ranges), gap);
}

uint64_t PatchAssembler::MissingBytes() const
{
    uint64_t bytes = 0;
    for (size_t i = FNext; i < FIndex.chunks.size(); ++i)
        if (!FLocal[i])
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

bool PatchAssembler::Write(const char* data, size_t n)
{
    if (!FOutput.Write(data, n))
        return false;
    MD5_Update(&FMd5, data, n);
    if (FWithSha256)
        FSha256.Update(data, n);
    FWritten += n;
    return true;
}

// Writes the chunks before `end` that come from the local file. The bytes copied are not
// hashed again here: should the file have changed since it was cut, the digests of the
// whole entry refuse the result.
bool PatchAssembler::WriteUpTo(size_t end)
{
    for (; FNext < end; ++FNext) {
        const PackChunk& chunk = FIndex.chunks[FNext];
        if (!FLocal[FNext])
            throw Exception("The pack's answer left out the chunk at " + std::to_string(chunk.offset));
        FChunk.resize(chunk.size);
        for (size_t done = 0; done < chunk.size;) {
            const long n = FLocalFile.ReadAt(static_cast<long long>(*FLocal[FNext] + done), FChunk.data() + done, chunk.size - done);
            if (n <= 0)
                throw Exception(FLocalPath + " changed while it was patched");
            done += static_cast<size_t>(n);
        }
        if (!Write(FChunk.data(), FChunk.size()))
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
        if (c >= FNext && !FLocal[c]) {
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
                FDecoder.Decode(FFrame, chunk, FChunk);
                if (!Write(FChunk.data(), FChunk.size()))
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
    MD5_Final(FMd5Result.data(), &FMd5);
    if (FWithSha256)
        FSha256Result = FSha256.Final();
    return true;
}
