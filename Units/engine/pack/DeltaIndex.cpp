#include "Units/engine/pack/DeltaIndex.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCutter.h"
#include "Units/engine/pack/DeltaFormat.h"

#include <algorithm>

namespace {

uint64_t ReadLittleEndian(std::string_view bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

void WriteLittleEndian(std::string& out, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i, value >>= 8)
        out.push_back(static_cast<char>(value & 0xFF));
}

[[noreturn]] void Refuse(const std::string& reason) { throw Exception("Invalid delta index: " + reason); }

} // namespace

uint64_t DeltaIndex::FileSize() const
{
    return entries.empty() ? indexBytes : entries.back().offset + entries.back().size;
}

uint64_t ReadDeltaIndexLength(std::string_view bytes, uint64_t chunks)
{
    if (bytes.size() < DeltaHeaderBytes)
        Refuse("shorter than its header");
    if (bytes.substr(0, DeltaMagic.size()) != DeltaMagic)
        Refuse("not a delta file");
    if (const uint64_t version = ReadLittleEndian(bytes, 4, 4); version != DeltaVersion)
        Refuse("version " + std::to_string(version));
    const uint64_t entries = ReadLittleEndian(bytes, 8, 4);
    if (entries > chunks)
        Refuse(std::to_string(entries) + " deltas for " + std::to_string(chunks) + " chunks");
    return DeltaIndexBytes(entries);
}

DeltaIndex ReadDeltaIndex(std::string_view bytes, const PackIndex& pack)
{
    DeltaIndex index;
    index.indexBytes = ReadDeltaIndexLength(bytes, pack.chunks.size());
    if (bytes.size() != index.indexBytes)
        Refuse(std::to_string(bytes.size()) + " bytes for its entries");
    index.entries.reserve((bytes.size() - DeltaHeaderBytes) / DeltaIndexEntryBytes);
    uint64_t offset = index.indexBytes;
    for (size_t at = DeltaHeaderBytes; at < bytes.size(); at += DeltaIndexEntryBytes) {
        DeltaEntry entry;
        entry.chunk = static_cast<uint32_t>(ReadLittleEndian(bytes, at, 4));
        entry.referenceSize = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 4, 4));
        entry.size = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 8, 4));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12), entry.reference.size(), entry.reference.begin());
        entry.offset = offset;
        if (entry.chunk >= pack.chunks.size() || (!index.entries.empty() && entry.chunk <= index.entries.back().chunk))
            Refuse("chunk " + std::to_string(entry.chunk) + " out of order or outside the pack");
        if (entry.referenceSize == 0 || entry.referenceSize > PackChunkLimits.max)
            Refuse("a reference of " + std::to_string(entry.referenceSize) + " bytes");
        if (entry.size == 0 || entry.size > MaxCompressedChunk())
            Refuse("a delta of " + std::to_string(entry.size) + " bytes");
        offset += entry.size;
        index.entries.push_back(entry);
    }
    return index;
}

std::string WriteDeltaIndex(const std::vector<DeltaEntry>& entries)
{
    std::string bytes(DeltaMagic);
    bytes.reserve(DeltaIndexBytes(entries.size()));
    WriteLittleEndian(bytes, DeltaVersion, 4);
    WriteLittleEndian(bytes, entries.size(), 4);
    for (const DeltaEntry& entry : entries) {
        WriteLittleEndian(bytes, entry.chunk, 4);
        WriteLittleEndian(bytes, entry.referenceSize, 4);
        WriteLittleEndian(bytes, entry.size, 4);
        bytes.append(reinterpret_cast<const char*>(entry.reference.data()), entry.reference.size());
    }
    return bytes;
}
