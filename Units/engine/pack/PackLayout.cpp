/*
 * Turns the layout part of a pack's table into a PackLayout and back, and answers which object
 * ranges hold a given range of the pack. ReadPackLayout checks the counts against the index and
 * the byte length before it reads an entry, then derives each piece's pack offset and length from
 * the index's chunks. That leaves the pieces in ascending pack order, which Locate's binary search
 * relies on. WritePackLayout emits the same fields in the order the reader takes them.
 */
#include "Units/engine/pack/PackLayout.h"

#include "Platform/Exception.h"
#include "Units/engine/pack/PackFormat.h"

#include <algorithm>

namespace {

[[noreturn]] void Refuse(const std::string& reason) { throw Exception("Invalid pack table: " + reason); }

} // namespace

std::vector<PackPiece> PackLayout::Locate(uint64_t first, uint64_t length) const
{
    std::vector<PackPiece> found;
    const uint64_t end = first + length;
    // The first piece that starts after first; the one before it may still reach into the range,
    // hence the step back. With pieces at 100 (50 bytes) and 150 (30 bytes), Locate(120, 50) finds
    // the second, steps back to the first, and returns 120 to 150 and 150 to 170.
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), first,
        [](uint64_t offset, const PackPiece& p) { return offset < p.packOffset; });
    if (piece != pieces.begin())
        --piece;
    for (; piece != pieces.end() && piece->packOffset < end; ++piece) {
        const uint64_t from = std::max(first, piece->packOffset);
        const uint64_t to = std::min(end, piece->packOffset + piece->length);
        // Nothing is left of a piece that ends at or before first, or when length is 0.
        if (from >= to)
            continue;
        // The cut keeps the chunk count of the whole piece; only the offsets and the length are
        // narrowed.
        PackPiece cut = *piece;
        cut.objectOffset += from - piece->packOffset;
        cut.packOffset = from;
        cut.length = to - from;
        found.push_back(cut);
    }
    return found;
}

PackLayout ReadPackLayout(std::string_view bytes, const PackIndex& index)
{
    if (bytes.size() < LayoutHeaderBytes || bytes.substr(0, LayoutMagic.size()) != LayoutMagic)
        Refuse("no layout");
    if (const uint64_t version = ReadLittleEndian(bytes, 4, 4); version != LayoutVersion)
        Refuse("version " + std::to_string(version));
    const uint64_t objects = ReadLittleEndian(bytes, 8, 4);
    const uint64_t pieces = ReadLittleEndian(bytes, 12, 4);
    const uint64_t chunks = index.chunks.size();
    if (pieces > chunks || objects > pieces || (chunks > 0 && pieces == 0))
        Refuse(std::to_string(objects) + " objects and " + std::to_string(pieces) + " pieces for " + std::to_string(chunks) + " chunks");
    // An exact length keeps every read in the two loops below inside bytes.
    if (bytes.size() != LayoutHeaderBytes + objects * LayoutObjectBytes + pieces * LayoutPieceBytes)
        Refuse(std::to_string(bytes.size()) + " bytes");
    PackLayout layout;
    size_t at = LayoutHeaderBytes;
    for (uint64_t i = 0; i < objects; ++i, at += LayoutObjectBytes) {
        ChunkObject object;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), object.name.size(), object.name.begin());
        object.size = ReadLittleEndian(bytes, at + 32, 8);
        layout.objects.push_back(object);
    }
    // The first chunk no piece has taken yet. It never exceeds chunks, so the subtraction in the
    // loop's check cannot wrap.
    size_t chunk = 0;
    for (uint64_t i = 0; i < pieces; ++i, at += LayoutPieceBytes) {
        PackPiece piece;
        piece.object = static_cast<uint32_t>(ReadLittleEndian(bytes, at, 4));
        piece.objectOffset = ReadLittleEndian(bytes, at + 4, 8);
        piece.chunks = static_cast<uint32_t>(ReadLittleEndian(bytes, at + 12, 4));
        if (piece.object >= objects)
            Refuse("a piece names object " + std::to_string(piece.object));
        // Refusing 0 also guarantees that a chunk remains, so both index lookups below are in
        // range.
        if (piece.chunks == 0 || piece.chunks > chunks - chunk)
            Refuse("a piece of " + std::to_string(piece.chunks) + " chunks");
        piece.packOffset = index.chunks[chunk].offset;
        const PackChunk& last = index.chunks[chunk + piece.chunks - 1];
        // From the first chunk's start to the last one's end: chunks at 100 (40 bytes) and 140 (25
        // bytes) give 140 + 25 - 100 = 65.
        piece.length = last.offset + last.compressedSize - piece.packOffset;
        const uint64_t objectSize = layout.objects[piece.object].size;
        // The offset is compared first so that the subtraction cannot wrap.
        if (piece.objectOffset > objectSize || piece.length > objectSize - piece.objectOffset)
            Refuse("a piece lies outside its object");
        chunk += piece.chunks;
        layout.pieces.push_back(piece);
    }
    if (chunk != chunks)
        Refuse("the pieces hold " + std::to_string(chunk) + " of " + std::to_string(chunks) + " chunks");
    return layout;
}

std::string WritePackLayout(const std::vector<ChunkObject>& objects, const std::vector<PackPiece>& pieces)
{
    std::string out(LayoutMagic);
    WriteLittleEndian(out, LayoutVersion, 4);
    WriteLittleEndian(out, objects.size(), 4);
    WriteLittleEndian(out, pieces.size(), 4);
    for (const ChunkObject& object : objects) {
        out.append(reinterpret_cast<const char*>(object.name.data()), object.name.size());
        WriteLittleEndian(out, object.size, 8);
    }
    // packOffset and length are not stored, because the reader works them out from the index.
    for (const PackPiece& piece : pieces) {
        WriteLittleEndian(out, piece.object, 4);
        WriteLittleEndian(out, piece.objectOffset, 8);
        WriteLittleEndian(out, piece.chunks, 4);
    }
    return out;
}
