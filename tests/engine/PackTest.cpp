// Packs: the chunker's cuts, a pack written and read back, chunks reused from earlier packs,
// and hostile indexes and chunks refused within bounds.
#include "Platform/Exception.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/ChunkCompressor.h"
#include "Units/engine/pack/ChunkDecoder.h"
#include "Units/engine/pack/ChunkSplitter.h"
#include "Units/engine/pack/ChunkStore.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/PackWriter.h"

#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// Bytes that compress like game data: words from a small vocabulary mixed with numbers and
// runs of noise, the same for a given seed on every machine.
std::string GameLikeBytes(size_t size, uint64_t seed)
{
    static const char* const words[] = {"vertex", "texture", "normal ", "0.5, ", "mesh", "bone", "\x01\x02\x03\x04", "  "};
    std::string bytes;
    // A step adds at most eight bytes, so the text overshoots size by no more than seven and the
    // spare 16 avoid a reallocation.
    bytes.reserve(size + 16);
    uint64_t state = seed;
    while (bytes.size() < size) {
        // Unsigned 64-bit arithmetic wraps the same way everywhere, which makes the bytes
        // repeatable. The choice below uses the upper bits because the low bits of such a
        // generator repeat after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t r = state >> 33;
        if (r % 5 == 0) {
            // Shifting takes the lowest byte first whatever the machine's own byte order, so the
            // noise is the same too.
            for (unsigned k = 0; k < 8; ++k)
                bytes.push_back(static_cast<char>(state >> (8 * k)));
        } else {
            bytes += words[r % 8];
        }
    }
    bytes.resize(size);
    return bytes;
}

// Splits bytes into chunks, feeding them whole or in pieces whose sizes cycle through feeds. With
// {1, 7, ...} the first feed is byte 0 and the second bytes 1 to 7. Empty input feeds nothing and
// only finishes.
std::vector<std::string> Chunks(const std::string& bytes, const std::vector<size_t>& feeds = {})
{
    std::vector<std::string> chunks;
    ChunkSplitter splitter([&](std::string_view chunk) { chunks.emplace_back(chunk); });
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        const size_t n = feeds.empty() ? bytes.size() : std::min(feeds[i % feeds.size()], bytes.size() - at);
        splitter.Feed(bytes.data() + at, n);
        at += n;
    }
    // The end of the input is a cut the splitter cannot know of by itself, so the last chunk is
    // complete only after this call.
    splitter.Finish();
    return chunks;
}

// Equal chunks collapse into one entry, so the set answers whether a chunk occurs, not how often.
std::set<ChunkHash> HashesOf(const std::vector<std::string>& chunks)
{
    std::set<ChunkHash> hashes;
    for (const std::string& chunk : chunks)
        hashes.insert(ChunkHashOf(chunk));
    return hashes;
}

// The file a pack holds, decoded chunk by chunk from the pack's bytes after its index is
// read from its first indexBytes.
std::string Unpack(const std::string& pack, uint64_t indexBytes)
{
    // ReadPackIndex refuses bytes after the index, so it must be given exactly the first
    // indexBytes and not the whole pack.
    const PackIndex index = ReadPackIndex(std::string_view(pack).substr(0, indexBytes));
    EXPECT_EQ(index.PackSize(), pack.size());
    ChunkDecoder decoder;
    std::string file, chunkBytes;
    for (const PackChunk& chunk : index.chunks) {
        decoder.Decode(std::string_view(pack).substr(chunk.offset, chunk.compressedSize), chunk, chunkBytes);
        // Checked before the chunk is appended, when the file's length is the sum of all earlier
        // chunks and so the place where this one must begin.
        EXPECT_EQ(chunk.position, file.size());
        file += chunkBytes;
    }
    return file;
}

TEST(ChunkCutterTest, CutsTheSameWhereverTheBuffersEndAndOnEveryMachine)
{
    const std::string bytes = GameLikeBytes(6 << 20, 7);
    const std::vector<std::string> whole = Chunks(bytes);
    // The feeds range from one byte to 100000, so buffers end in many places inside a chunk. The
    // cuts must depend on the content alone.
    EXPECT_EQ(Chunks(bytes, {1, 7, 4096, 100000, 65536}), whole);
    size_t total = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_LE(whole[i].size(), PackChunkLimits.max);
        // The last chunk is whatever remains and may be shorter than the minimum; the maximum
        // holds for it as well.
        if (i + 1 < whole.size()) {
            EXPECT_GE(whole[i].size(), PackChunkLimits.min);
        }
        total += whole[i].size();
    }
    EXPECT_EQ(total, bytes.size());
    const size_t average = bytes.size() / whole.size();
    EXPECT_GT(average, PackChunkLimits.average / 2);
    EXPECT_LT(average, PackChunkLimits.average * 2);
    // The cuts are part of the format: the updater must cut a local file exactly as publish
    // cut the release's. These are the first cuts of this input with format version 1.
    std::vector<size_t> firstCuts;
    // These are running ends, not sizes: the second chunk is 138121 - 69115 = 69006 bytes. They
    // depend on GameLikeBytes too, so a change to the generator moves them even if the splitter
    // stays the same.
    for (size_t i = 0, at = 0; i < 4; ++i)
        firstCuts.push_back(at += whole[i].size());
    EXPECT_EQ(firstCuts, (std::vector<size_t>{69115, 138121, 206741, 311444}));
}

TEST(ChunkCutterTest, AnEditChangesOnlyTheChunksAroundIt)
{
    const std::string before = GameLikeBytes(8 << 20, 11);
    std::string after = before;
    // The insertion comes first and shifts what follows by 1024 bytes, so the overwrite at 5000000
    // hits what was at 4998976 before.
    after.insert(100000, GameLikeBytes(1024, 12));           // an insertion early in the file
    after.replace(5000000, 4096, GameLikeBytes(4096, 13));   // an overwrite further on
    const std::set<ChunkHash> old = HashesOf(Chunks(before));
    const std::vector<std::string> chunks = Chunks(after);
    size_t changed = 0;
    for (const std::string& chunk : chunks)
        changed += old.contains(ChunkHashOf(chunk)) ? 0 : 1;
    // The edits lie far apart, so each must change at least one chunk. The upper bound leaves
    // three for each and fails if the cuts do not fall back into step after the insertion.
    EXPECT_GE(changed, 2u);
    EXPECT_LE(changed, 6u) << "of " << chunks.size();
}

TEST(PackTest, APackHoldsItsFileAndReusesWhatAnEarlierPackHolds)
{
    TempFolder dir;
    const std::string original = GameLikeBytes(3 << 20, 21);
    WriteTextFile(dir / "v1.bin", original);
    const PackWritten first = WritePack(dir / "v1.bin", dir / "v1.pack", {.workers = 2});
    const std::string pack = ReadTextFile(dir / "v1.pack");
    EXPECT_EQ(first.packSize, pack.size());
    EXPECT_EQ(first.indexBytes, PackIndexBytes(first.chunks));
    EXPECT_EQ(first.indexSha256, Sha256Of(pack.substr(0, first.indexBytes)));
    // Without a store there is nothing to reuse, so every chunk is compressed. The second pack
    // below compresses only a few.
    EXPECT_EQ(first.compressed, first.chunks);
    EXPECT_LT(pack.size(), original.size() / 2) << "compressed";
    EXPECT_EQ(Unpack(pack, first.indexBytes), original);
    const PackWritten described = DescribePack(dir / "v1.pack");
    EXPECT_EQ(described.packSize, first.packSize);
    EXPECT_EQ(described.indexSha256, first.indexSha256);

    // The same pack whatever the number of workers.
    WritePack(dir / "v1.bin", dir / "v1-alone.pack", {.workers = 1});
    // Whole files are compared, so the order in which workers finish must not show in the pack.
    EXPECT_EQ(ReadTextFile(dir / "v1-alone.pack"), pack);

    std::string edited = original;
    edited.replace(2000000, 4096, GameLikeBytes(4096, 22));
    // Inserted after the overwrite was made, these 17 bytes move it to 2000017. The shift also
    // shows that reuse goes by content and not by position.
    edited.insert(50000, "a short insertion");
    WriteTextFile(dir / "v2.bin", edited);
    ChunkStore store;
    store.AddPack(dir / "v1.pack");
    const PackWritten second = WritePack(dir / "v2.bin", dir / "v2.pack", {.store = &store, .workers = 2});
    EXPECT_GE(second.compressed, 2u);
    EXPECT_LE(second.compressed, 5u) << "of " << second.chunks;
    // Only the new pack is read here, so reused chunks must have been copied into it and not
    // merely referred to.
    EXPECT_EQ(Unpack(ReadTextFile(dir / "v2.pack"), second.indexBytes), edited);
    EXPECT_EQ(ReadTextFile(dir / "v1.pack"), pack) << "an earlier pack is only read";

    WriteTextFile(dir / "empty", "");
    // An empty file still gets a pack with a valid index, one that lists no chunks.
    const PackWritten empty = WritePack(dir / "empty", dir / "empty.pack", {});
    EXPECT_EQ(empty.chunks, 0u);
    EXPECT_EQ(Unpack(ReadTextFile(dir / "empty.pack"), empty.indexBytes), "");
}

// Index bytes: the header and n entries, with fields overwritten by the cases.
std::string IndexBytes(const std::vector<PackChunk>& chunks) { return WritePackIndex(chunks); }

// Overwrites four bytes in place, lowest first, so the value 2 becomes 02 00 00 00. The string
// must already reach at + 4.
void Put32(std::string& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xFF);
}

TEST(PackTest, AHostileIndexIsRefusedBeforeAnythingIsAllocated)
{
    // The sizes add up to 1024, the file size the index states. Setting the first to 999 gives
    // 1023, which is the case of sizes that do not add up.
    const std::string valid = IndexBytes({{.size = 1000, .compressedSize = 90}, {.size = 24, .compressedSize = 20}});
    ASSERT_NO_THROW(ReadPackIndex(valid));
    // Each case changes a fresh copy of an index that was just accepted, so a refusal can only
    // come from that one change.
    const auto with = [&](auto change) {
        std::string bytes = valid;
        change(bytes);
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"shorter than the header", valid.substr(0, PackHeaderBytes - 1)},
        {"truncated index", valid.substr(0, valid.size() - 1)},
        {"bytes after the index", valid + "x"},
        {"wrong magic", with([](std::string& b) { b[0] = 'X'; })},
        {"another version", with([](std::string& b) { Put32(b, 4, 2); })},
        {"a count of 2^32 - 1", with([](std::string& b) { Put32(b, 16, 0xFFFFFFFF); })},
        {"a count past the limit", with([](std::string& b) { Put32(b, 16, static_cast<uint32_t>(MaxPackChunks + 1)); })},
        {"a count too large for the file", with([](std::string& b) { Put32(b, 16, 3); })},
        {"a file too large for the count", with([](std::string& b) { Put32(b, 8, 1 << 20); })},
        {"a chunk of 0 bytes", with([](std::string& b) { Put32(b, 20, 0); })},
        {"a chunk above the limit", with([](std::string& b) { Put32(b, 20, PackChunkLimits.max + 1); })},
        {"a chunk compressed to 0 bytes", with([](std::string& b) { Put32(b, 24, 0); })},
        {"a chunk compressed beyond zstd's bound", with([](std::string& b) { Put32(b, 24, MaxCompressedChunk() + 1); })},
        {"sizes that do not add up", with([](std::string& b) { Put32(b, 20, 999); })},
    };
    for (const auto& c : cases)
        EXPECT_THROW(ReadPackIndex(c.bytes), Exception) << c.what;
}

TEST(PackTest, AChunkIsAcceptedOnlyAsTheIndexDescribesIt)
{
    const std::string bytes = GameLikeBytes(50000, 31);
    const std::string frame = ChunkCompressor(PackLevel).Compress(bytes);
    const PackChunk chunk{.size = static_cast<uint32_t>(bytes.size()), .compressedSize = static_cast<uint32_t>(frame.size()),
                          .hash = ChunkHashOf(bytes)};
    ChunkDecoder decoder;
    std::string out;
    // Shows first that the frame and its description are accepted together, so the cases below
    // fail because of what they alter.
    decoder.Decode(frame, chunk, out);
    EXPECT_EQ(out, bytes);

    PackChunk otherHash = chunk;
    otherHash.hash[0] ^= 1;
    PackChunk otherSize = chunk;
    otherSize.size -= 1;
    // Dropping the first byte and adding one keeps the length at 50000, so the size agrees and
    // only the hash can tell this chunk from the right one.
    const std::string otherFrame = ChunkCompressor(PackLevel).Compress(bytes.substr(1) + "!");
    std::string flipped = frame;
    flipped[frame.size() / 2] ^= 0x55;
    // The truncated, doubled and foreign frames come with a compressedSize that matches their
    // length. A comparison of lengths alone would let them through, so the frame or the hash has
    // to give them away.
    const struct {
        const char* what;
        std::string frame;
        PackChunk chunk;
    } cases[] = {
        {"bytes that hash otherwise", frame, otherHash},
        {"a frame of another size", frame, otherSize},
        {"a truncated frame", frame.substr(0, frame.size() - 1), {.size = chunk.size, .compressedSize = chunk.compressedSize - 1, .hash = chunk.hash}},
        {"two frames", frame + frame, {.size = chunk.size, .compressedSize = chunk.compressedSize * 2, .hash = chunk.hash}},
        {"a damaged frame", flipped, chunk},
        {"another chunk's frame", otherFrame, {.size = chunk.size, .compressedSize = static_cast<uint32_t>(otherFrame.size()), .hash = chunk.hash}},
        {"no frame", std::string(frame.size(), 'z'), chunk},
        {"fewer bytes than the index says", frame.substr(1), chunk},
    };
    for (const auto& c : cases)
        EXPECT_THROW(decoder.Decode(c.frame, c.chunk, out), Exception) << c.what;
}

} // namespace
