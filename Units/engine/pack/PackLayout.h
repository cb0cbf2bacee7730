#pragma once
// A large file's pack as a static server or object storage holds it for newer updaters:
// its compressed chunks live in chunk objects (chunks/<SHA-256 of the object>) that files
// and releases share, so a release uploads only the chunks no earlier object holds; a
// table (tables/<SHA-256 of the table>) says where each chunk of the pack lies.
//
//   table    the pack's header and index, exactly its first PackIndexBytes (PackFormat.h)
//   layout   "TVPT", version (u32), the object count m (u32), the piece count p (u32)
//            m objects of 40 bytes: the object's SHA-256, its size (u64)
//            p pieces of 16 bytes: the object (u32, its place in the objects), where the
//            piece starts in it (u64), how many chunks of the pack follow there (u32)
//
// The pieces give the pack's chunks in order: piece k holds the chunks after those of the
// pieces before it, their compressed bytes back to back in the object. So an updater reads
// the pack as if it were one object, each range of it taken from the objects' ranges.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/pack/PackIndex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view LayoutMagic{"TVPT", 4};
inline constexpr uint32_t LayoutVersion = 1;
inline constexpr size_t LayoutHeaderBytes = 16;
inline constexpr size_t LayoutObjectBytes = 40;
inline constexpr size_t LayoutPieceBytes = 16;

struct ChunkObject {
    Sha256Digest name{};
    uint64_t size = 0;
    bool operator==(const ChunkObject&) const = default;
};

// A run of the pack's bytes that lies in one object.
struct PackPiece {
    uint32_t object = 0;
    uint64_t objectOffset = 0;
    uint64_t packOffset = 0; // where the run starts in the pack
    uint64_t length = 0;
    uint32_t chunks = 0;
    bool operator==(const PackPiece&) const = default;
};

struct PackLayout {
    std::vector<ChunkObject> objects;
    std::vector<PackPiece> pieces; // in the pack's order, covering its chunks

    // The pieces of the pack's bytes [first, first + length), cut to that range, in order.
    std::vector<PackPiece> Locate(uint64_t first, uint64_t length) const;
};

// The longest table a reader takes: the longest index, and a piece and an object for each
// of its chunks at most.
inline constexpr uint64_t MaxTableBytes = 2 * MaxPackIndexBytes;

// The layout that follows the index in a table (bytes: the table without its first
// index.header.indexBytes). Throws Exception when it is not one, its counts exceed the
// index's chunks, a piece names no object or lies outside it, or the pieces do not hold the
// pack's chunks exactly.
PackLayout ReadPackLayout(std::string_view bytes, const PackIndex& index);

// The layout's bytes for pieces in which only object, objectOffset and chunks are read.
std::string WritePackLayout(const std::vector<ChunkObject>& objects, const std::vector<PackPiece>& pieces);
