// A pack laid out in chunk objects: its table read within bounds, and the pack's missing
// ranges asked of the objects one object at a time in the pack's order, the objects' bytes
// handed back at the pack's offsets.
#include "Platform/Exception.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/PackLayout.h"
#include "Units/engine/transfer/ObjectRanges.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// An index of chunks of the given compressed sizes (each 100 bytes uncompressed).
PackIndex IndexOf(const std::vector<uint32_t>& compressed)
{
    std::vector<PackChunk> chunks;
    for (size_t i = 0; i < compressed.size(); ++i)
        chunks.push_back(PackChunk{.size = 100, .compressedSize = compressed[i], .hash = {static_cast<uint8_t>(i)}});
    return ReadPackIndex(WritePackIndex(chunks));
}

ChunkObject Object(uint8_t name, uint64_t size) { return ChunkObject{.name = {name}, .size = size}; }

PackPiece Piece(uint32_t object, uint64_t offset, uint32_t chunks)
{
    return PackPiece{.object = object, .objectOffset = offset, .chunks = chunks};
}

// Chunks 0-1 in object 0 at 0, chunk 2 in object 1 at 50 (a later release's object), chunk 3
// back in object 0 right after chunk 1.
const PackIndex Index = IndexOf({10, 20, 30, 40});
const std::vector<ChunkObject> Objects = {Object(1, 70), Object(2, 80)};
const std::vector<PackPiece> Pieces = {Piece(0, 0, 2), Piece(1, 50, 1), Piece(0, 30, 1)};

TEST(PackLayoutTest, ATableIsReadBackAndLocatesThePacksBytes)
{
    const PackLayout layout = ReadPackLayout(WritePackLayout(Objects, Pieces), Index);
    ASSERT_EQ(layout.objects, Objects);
    ASSERT_EQ(layout.pieces.size(), 3u);
    const uint64_t start = Index.header.indexBytes;
    EXPECT_EQ(layout.pieces[0], (PackPiece{0, 0, start, 30, 2}));
    EXPECT_EQ(layout.pieces[1], (PackPiece{1, 50, start + 30, 30, 1}));
    EXPECT_EQ(layout.pieces[2], (PackPiece{0, 30, start + 60, 40, 1}));
    // Chunk 1's end, chunk 2 and chunk 3's start.
    EXPECT_EQ(layout.Locate(start + 25, 40),
              (std::vector<PackPiece>{{0, 25, start + 25, 5, 2}, {1, 50, start + 30, 30, 1}, {0, 30, start + 60, 5, 1}}));
}

TEST(PackLayoutTest, AHostileTableIsRefused)
{
    struct Case {
        const char* name;
        std::vector<ChunkObject> objects;
        std::vector<PackPiece> pieces;
    };
    const std::vector<Case> cases = {
        {"a piece names no object", Objects, {Piece(0, 0, 2), Piece(2, 0, 1), Piece(0, 30, 1)}},
        {"a piece runs past its object", Objects, {Piece(0, 0, 2), Piece(1, 60, 1), Piece(0, 30, 1)}},
        {"fewer chunks than the index", Objects, {Piece(0, 0, 2), Piece(1, 50, 1)}},
        {"more chunks than the index", Objects, {Piece(0, 0, 2), Piece(1, 50, 2), Piece(0, 30, 1)}},
        {"an empty piece", Objects, {Piece(0, 0, 2), Piece(1, 50, 0), Piece(1, 50, 1), Piece(0, 30, 1)}},
        {"more objects than pieces", {Object(1, 70), Object(2, 80), Object(3, 1), Object(4, 1)}, {Piece(0, 0, 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadPackLayout(WritePackLayout(c.objects, c.pieces), Index), Exception);
    }
    std::string bytes = WritePackLayout(Objects, Pieces);
    EXPECT_THROW(ReadPackLayout(bytes.substr(0, bytes.size() - 1), Index), Exception);
    bytes[0] = 'X';
    EXPECT_THROW(ReadPackLayout(bytes, Index), Exception);
}

TEST(PackLayoutTest, MissingRangesAreAskedOfOneObjectAtATimeInThePacksOrder)
{
    const PackLayout layout = ReadPackLayout(WritePackLayout(Objects, Pieces), Index);
    const uint64_t start = Index.header.indexBytes;
    // Everything missing: object 0's first two chunks, then object 1, then object 0 again
    // (the pack's order comes first, so the patch takes its bytes in order).
    std::vector<ByteRange> missing{{start, 100}};
    std::optional<ObjectRequest> next = NextObjectRequest(layout, missing, 0, 100);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->object, 0u);
    EXPECT_EQ(next->ranges, (std::vector<ByteRange>{{0, 30}}));
    EXPECT_EQ(next->end, start + 30);
    // The bytes of an object go back to the pack's offsets; those between pieces are passed over.
    std::map<uint64_t, std::string> got;
    const RangeResponse::Sink take = [&](uint64_t offset, std::string_view bytes) {
        got[offset] += bytes;
        return true;
    };
    EXPECT_TRUE(DeliverToPack(next->pieces, 0, std::string(35, 'a'), take));
    EXPECT_EQ(got, (std::map<uint64_t, std::string>{{start, std::string(30, 'a')}}));
    // With chunks 0-1 written: object 1 alone, then object 0.
    missing = {{start + 30, 70}};
    next = NextObjectRequest(layout, missing, 0, 100);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->object, 1u);
    EXPECT_EQ(next->ranges, (std::vector<ByteRange>{{50, 30}}));
    missing = {{start + 60, 40}};
    next = NextObjectRequest(layout, missing, 0, 100);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ranges, (std::vector<ByteRange>{{30, 40}}));
    EXPECT_FALSE(NextObjectRequest(layout, {}, 0, 100));
}

TEST(PackLayoutTest, PiecesOfOneObjectShareARequestJoinedWithinTheGap)
{
    // Chunks 0 and 2 in object 0 with 5 bytes between them (another file's), 1 elsewhere.
    const PackIndex index = IndexOf({10, 10, 10});
    const PackLayout layout = ReadPackLayout(
        WritePackLayout({Object(1, 100), Object(2, 100)}, {Piece(0, 0, 1), Piece(1, 0, 1), Piece(0, 15, 1)}), index);
    const uint64_t start = index.header.indexBytes;
    // Only chunks 0 and 2 missing (chunk 1 is held locally): one request of object 0.
    const std::vector<ByteRange> missing{{start, 10}, {start + 20, 10}};
    const std::optional<ObjectRequest> joined = NextObjectRequest(layout, missing, 8, 100);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->ranges, (std::vector<ByteRange>{{0, 25}}));
    const std::optional<ObjectRequest> apart = NextObjectRequest(layout, missing, 0, 100);
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->ranges, (std::vector<ByteRange>{{0, 10}, {15, 10}}));
    const std::optional<ObjectRequest> one = NextObjectRequest(layout, missing, 0, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->ranges, (std::vector<ByteRange>{{0, 10}}));
    EXPECT_EQ(one->end, start + 10);
    // The joined answer's bytes between the pieces reach nobody.
    std::map<uint64_t, std::string> got;
    std::string bytes = std::string(10, 'a') + std::string(5, '-') + std::string(10, 'c');
    EXPECT_TRUE(DeliverToPack(joined->pieces, 0, bytes, [&](uint64_t offset, std::string_view part) {
        got[offset] += part;
        return true;
    }));
    EXPECT_EQ(got, (std::map<uint64_t, std::string>{{start, std::string(10, 'a')}, {start + 20, std::string(10, 'c')}}));
    // A later attempt asks for what is left of the request's share.
    const ObjectRequest left = RemainingRequest(*joined, layout, {{start + 20, 10}}, 8);
    EXPECT_EQ(left.ranges, (std::vector<ByteRange>{{15, 10}}));
}

} // namespace
