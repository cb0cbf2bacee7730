/*
 * Turns the tables at the front of a delta file into a DeltaIndex and back into bytes. Reading
 * goes header, delta table, change table, and that order matters: a change is checked against the
 * old file's size and the delta entries read before it. Where each delta starts is not stored but
 * summed from the sizes, so the deltas must follow the tables in table order. Any value out of
 * bounds ends in Refuse, which throws, so a caller never receives a partly filled index.
 */
#include "Units/engine/pack/DeltaIndex.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCutter.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/pack/PackIndex.h"

#include <algorithm>

namespace {

// Does not check the length: the caller must know that a whole hash lies at that place.
// ReadDeltaIndex makes sure of it by comparing the total length first.
void ReadHash(std::string_view bytes, size_t at, ChunkHash& hash)
{
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), hash.size(), hash.begin());
}

void WriteHash(std::string& out, const ChunkHash& hash) { out.append(reinterpret_cast<const char*>(hash.data()), hash.size()); }

[[noreturn]] void Refuse(const std::string& reason) { throw Exception("Invalid delta index: " + reason); }

// The same bounds ReadPackIndex sets for these two fields, so a change cannot describe a chunk
// that a pack's index would be refused for.
void CheckChunk(uint64_t size, uint64_t compressed)
{
    if (size == 0 || size > PackChunkLimits.max)
        Refuse("a chunk of " + std::to_string(size) + " bytes");
    if (compressed == 0 || compressed > MaxCompressedChunk())
        Refuse("a chunk compressed to " + std::to_string(compressed) + " bytes");
}

// Needs index.oldFileSize and the complete index.entries. Fields that the change's kind does not
// use are read but not checked.
ChangeEntry ReadChange(std::string_view bytes, size_t at, const DeltaIndex& index)
{
    ChangeEntry change;
    // Kept as a plain number until a case matches, so an unknown value is refused and never stored
    // as a ChangeKind.
    const uint64_t kind = ReadLittleEndian(bytes, at, 4);
    change.size = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 4, 4));
    change.from = ReadLittleEndian(bytes, at + 8, 8);
    change.at = ReadLittleEndian(bytes, at + 16, 8);
    change.compressed = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 24, 4));
    change.delta = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 28, 4));
    ReadHash(bytes, at + 32, change.hash);
    switch (kind) {
    case static_cast<uint32_t>(ChangeKind::Copy):
        change.kind = ChangeKind::Copy;
        // Written as a subtraction because from + at could wrap past 64 bits; testing from first
        // keeps the difference from going below zero. With an old file of 100 bytes and from 90, a
        // length of 10 passes and 11 is refused.
        if (change.at == 0 || change.from > index.oldFileSize || change.at > index.oldFileSize - change.from)
            Refuse("a copy outside the old file");
        break;
    case static_cast<uint32_t>(ChangeKind::Chunk):
        change.kind = ChangeKind::Chunk;
        CheckChunk(change.size, change.compressed);
        break;
    case static_cast<uint32_t>(ChangeKind::Delta): {
        change.kind = ChangeKind::Delta;
        CheckChunk(change.size, change.compressed);
        // Has to come before the entry is looked up below.
        if (change.delta >= index.entries.size())
            Refuse("delta " + std::to_string(change.delta) + " of " + std::to_string(index.entries.size()));
        const DeltaEntry& entry = index.entries[change.delta];
        // The change stores only where its reference starts; the length comes from the delta's
        // entry.
        if (change.from > index.oldFileSize || entry.referenceSize > index.oldFileSize - change.from)
            Refuse("a reference outside the old file");
        break;
    }
    default:
        Refuse("a change of kind " + std::to_string(kind));
    }
    return change;
}

} // namespace

// The deltas lie back to back behind the tables, so this is also where the last one ends, or the
// tables' length when there are none.
uint64_t DeltaIndex::FileSize() const
{
    uint64_t size = indexBytes;
    for (const DeltaEntry& entry : entries)
        size += entry.size;
    return size;
}

DeltaIndex ReadDeltaIndex(std::string_view bytes, uint64_t chunks, uint64_t fileSize)
{
    // ReadLittleEndian does not check its range, so this comes before the first field is read.
    if (bytes.size() < DeltaHeaderBytes)
        Refuse("shorter than its header");
    if (bytes.substr(0, DeltaMagic.size()) != DeltaMagic)
        Refuse("not a delta file");
    if (const uint64_t version = ReadLittleEndian(bytes, 4, 4); version != DeltaVersion)
        Refuse("version " + std::to_string(version));
    const uint64_t entries = ReadLittleEndian(bytes, 8, 4);
    const uint64_t changes = ReadLittleEndian(bytes, 12, 4);
    DeltaIndex index;
    index.oldFileSize = ReadLittleEndian(bytes, 16, 8);
    // Each table is bounded by what the bytes given can hold before it is read.
    if (entries > chunks || changes > (bytes.size() - DeltaHeaderBytes) / ChangeEntryBytes
        || bytes.size() != DeltaIndexBytes(entries, changes))
        Refuse(std::to_string(bytes.size()) + " bytes for " + std::to_string(entries) + " deltas and " + std::to_string(changes)
               + " changes");
    index.indexBytes = bytes.size();
    index.entries.reserve(entries);
    // Tables of 1000 bytes with deltas of 300 and 200 bytes give the offsets 1000 and 1300.
    uint64_t offset = index.indexBytes;
    // Runs on through both loops: after the last delta entry it stands at the first change.
    size_t at = DeltaHeaderBytes;
    for (uint64_t i = 0; i < entries; ++i, at += DeltaIndexEntryBytes) {
        DeltaEntry entry;
        entry.chunk = static_cast<uint32_t>(ReadLittleEndian(bytes, at, 4));
        entry.referenceSize = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 4, 4));
        entry.size = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 8, 4));
        ReadHash(bytes, at + 12, entry.reference);
        entry.offset = offset;
        // Strictly rising numbers also mean that no chunk has two deltas in one file.
        if (entry.chunk >= chunks || (!index.entries.empty() && entry.chunk <= index.entries.back().chunk))
            Refuse("chunk " + std::to_string(entry.chunk) + " out of order or outside the pack");
        if (entry.referenceSize == 0 || entry.referenceSize > PackChunkLimits.max)
            Refuse("a reference of " + std::to_string(entry.referenceSize) + " bytes");
        if (entry.size == 0 || entry.size > MaxCompressedChunk())
            Refuse("a delta of " + std::to_string(entry.size) + " bytes");
        offset += entry.size;
        index.entries.push_back(entry);
    }
    index.changes.reserve(changes);
    // Compared after each change, so a table that claims too much stops at the first excess. For a
    // file of 100 bytes, changes of 60 and 30 pass and the last must then bring exactly 10.
    uint64_t made = 0;
    for (uint64_t i = 0; i < changes; ++i, at += ChangeEntryBytes) {
        index.changes.push_back(ReadChange(bytes, at, index));
        made += index.changes.back().Bytes();
        if (made > fileSize)
            Refuse("changes past the file's " + std::to_string(fileSize) + " bytes");
    }
    // A table without changes is accepted whatever the file's size; it then carries deltas only.
    if (changes > 0 && made != fileSize)
        Refuse("changes of " + std::to_string(made) + " bytes for a file of " + std::to_string(fileSize));
    return index;
}

// Checks nothing itself. The order and widths of the fields must stay those that ReadDeltaIndex
// and ReadChange expect, and both counts must fit in four bytes.
std::string WriteDeltaIndex(const std::vector<DeltaEntry>& entries, const std::vector<ChangeEntry>& changes,
                            uint64_t oldFileSize)
{
    std::string bytes(DeltaMagic);
    bytes.reserve(DeltaIndexBytes(entries.size(), changes.size()));
    WriteLittleEndian(bytes, DeltaVersion, 4);
    WriteLittleEndian(bytes, entries.size(), 4);
    WriteLittleEndian(bytes, changes.size(), 4);
    WriteLittleEndian(bytes, oldFileSize, 8);
    for (const DeltaEntry& entry : entries) {
        WriteLittleEndian(bytes, entry.chunk, 4);
        WriteLittleEndian(bytes, entry.referenceSize, 4);
        WriteLittleEndian(bytes, entry.size, 4);
        WriteHash(bytes, entry.reference);
    }
    for (const ChangeEntry& change : changes) {
        // All fields are written whatever the kind, so every change takes the same number of bytes
        // and the reader can step by a fixed size.
        WriteLittleEndian(bytes, static_cast<uint32_t>(change.kind), 4);
        WriteLittleEndian(bytes, change.size, 4);
        WriteLittleEndian(bytes, change.from, 8);
        WriteLittleEndian(bytes, change.at, 8);
        WriteLittleEndian(bytes, change.compressed, 4);
        WriteLittleEndian(bytes, change.delta, 4);
        WriteHash(bytes, change.hash);
    }
    return bytes;
}
