/*
 * Indexes the chunks of existing packs by hash and reads a frame back only when it is asked for.
 * AddPack keeps the path and the index entries but no open file, so Find opens the pack again and
 * treats a pack that has since gone or changed as a miss.
 */
#include "Units/engine/pack/ChunkStore.h"

#include "Platform/Exception.h"
#include "Platform/FileReader.h"
#include "Units/engine/pack/ChunkDecoder.h"
#include "Units/engine/pack/PackFormat.h"

#include <cerrno>
#include <cstring>

namespace {

std::string ReadAtOrThrow(const FileReader& file, const std::string& path, uint64_t offset, uint64_t n)
{
    std::string bytes(n, '\0');
    for (uint64_t done = 0; done < n;) {
        const long got = file.ReadAt(static_cast<long long>(offset + done), bytes.data() + done, n - done);
        if (got < 0)
            throw Exception(path + ": " + std::strerror(errno));
        // The end of the file must stop the loop, which would otherwise repeat the same read
        // forever.
        if (got == 0)
            throw Exception(path + ": shorter than its index says");
        done += static_cast<uint64_t>(got);
    }
    return bytes;
}

} // namespace

void ChunkStore::AddPack(const std::string& path)
{
    FileReader file;
    if (!file.Open(path))
        throw Exception(path + ": " + std::strerror(errno));
    const PackHeader header = ReadPackHeader(ReadAtOrThrow(file, path, 0, PackHeaderBytes));
    // The second read starts at 0 again, so the bytes given to ReadPackIndex include the header.
    const PackIndex index = ReadPackIndex(ReadAtOrThrow(file, path, 0, header.indexBytes));
    if (file.Size() != static_cast<long long>(index.PackSize()))
        throw Exception(path + ": not the size its index says");
    FPacks.push_back(path);
    // The path is already in FPacks, so its last position is this pack's number. A hash that an
    // earlier pack or entry holds keeps its first place.
    for (const PackChunk& chunk : index.chunks)
        FChunks.try_emplace(chunk.hash, Place{FPacks.size() - 1, chunk});
}

std::optional<std::string> ChunkStore::Find(const ChunkHash& hash, uint32_t size) const
{
    const auto found = FChunks.find(hash);
    if (found == FChunks.end() || found->second.chunk.size != size)
        return std::nullopt;
    const Place& place = found->second;
    const std::string& path = FPacks[place.pack];
    FileReader file;
    if (!file.Open(path))
        return std::nullopt;
    try {
        std::string frame = ReadAtOrThrow(file, path, place.chunk.offset, place.chunk.compressedSize);
        std::string bytes;
        // The decoded bytes serve only as a check; the caller gets the compressed frame. A decoder
        // made for each call keeps concurrent calls from sharing a zstd context.
        ChunkDecoder().Decode(frame, place.chunk, bytes);
        return frame;
    } catch (const Exception&) {
        // The chunk is compressed anew instead; the damaged pack itself is left to its owner.
        return std::nullopt;
    }
}
