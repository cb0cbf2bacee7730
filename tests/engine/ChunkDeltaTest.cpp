// Deltas: a chunk made from the chunk it replaced, the delta file's tables read within
// bounds, and which deltas a patch takes.
#include "Platform/Exception.h"
#include "Units/engine/pack/ChunkCompressor.h"
#include "Units/engine/pack/ChunkCutter.h"
#include "Units/engine/pack/ChunkDelta.h"
#include "Units/engine/pack/DeltaFormat.h"
#include "Units/engine/pack/DeltaIndex.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/transfer/DeltaChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bytes that do not compress, the same for a given seed on every machine.
std::string Noise(size_t size, uint64_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // The multiplication wraps modulo 2^64, which unsigned arithmetic defines, so a seed gives
        // the same bytes everywhere. Only the top byte is used, as the low bits of such a
        // generator repeat after short cycles.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(seed >> 56);
    }
    return bytes;
}

TEST(ChunkDeltaTest, ADeltaMakesItsChunkFromItsReferenceAlone)
{
    const std::string old = Noise(60000, 1);
    // The edit keeps the length: bytes 30000 to 34095 become new noise, and the other 55904 can
    // still come from the reference.
    std::string edited = old;
    edited.replace(30000, 4096, Noise(4096, 2));
    const std::string delta = DeltaCompressor(PackLevel).Compress(edited, old);
    const std::string frame = ChunkCompressor(PackLevel).Compress(edited);
    EXPECT_LT(delta.size(), 4096u + 200) << "an edit costs about its own bytes";
    EXPECT_GT(frame.size(), 60000u) << "noise does not compress";
    const PackChunk chunk{.size = static_cast<uint32_t>(edited.size()), .compressedSize = static_cast<uint32_t>(frame.size()),
                          .hash = ChunkHashOf(edited)};
    // One decoder and one output string serve the good delta, the refused cases and the good delta
    // again, so anything a refusal left behind would show in the last comparison.
    DeltaDecoder decoder;
    std::string out;
    decoder.Decode(delta, old, chunk, out);
    EXPECT_EQ(out, edited);

    std::string otherReference = old;
    // Byte 100 lies outside the edit, so the chunk still takes it from the reference: the delta is
    // intact, but what it makes is wrong.
    otherReference[100] ^= 1;
    std::string flipped = delta;
    flipped[delta.size() / 2] ^= 0x55;
    // The last case is a valid frame whose 60000 bytes match the chunk in size, so only the hash
    // tells them from the edited ones. The reference cut to 40000 bytes lacks the tail that the
    // delta draws on.
    const struct {
        const char* what;
        std::string frame;
        std::string reference;
    } cases[] = {
        {"a reference with a byte changed", delta, otherReference},
        {"a reference cut short", delta, old.substr(0, 40000)},
        {"no reference", delta, ""},
        {"a reference above the chunk limit", delta, std::string(PackChunkLimits.max + 1, 'r')},
        {"a damaged delta", flipped, old},
        {"a truncated delta", delta.substr(0, delta.size() - 1), old},
        {"two frames", delta + delta, old},
        {"the chunk's own frame of other bytes", ChunkCompressor(PackLevel).Compress(old), old},
    };
    for (const auto& c : cases)
        EXPECT_THROW(decoder.Decode(c.frame, c.reference, chunk, out), Exception) << c.what;
    // The decoder is left as it was by every refusal.
    decoder.Decode(delta, old, chunk, out);
    EXPECT_EQ(out, edited);
}

// Overwrites four bytes in place, lowest first: a value of 2 becomes 02 00 00 00. The caller must
// leave four bytes after the offset, as operator[] does not check.
void Put32(std::string& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xFF);
}

void Put64(std::string& bytes, size_t at, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xFF);
}

TEST(ChunkDeltaTest, AHostileDeltaIndexIsRefusedBeforeAnythingIsAllocated)
{
    // An old file of 300 000 bytes; the new one: a run of it, a delta, a chunk, a run.
    const std::vector<DeltaEntry> entries = {{.chunk = 1, .referenceSize = 5000, .size = 100}};
    // For a copy, "at" is its length: the last one runs from 80000 to 300000, the very end of the
    // old file. The four lengths add up to the new file's 297000 bytes, so moving one number by 1
    // already breaks a bound or the sum.
    const std::vector<ChangeEntry> changes = {
        {.kind = ChangeKind::Copy, .from = 0, .at = 70000},
        {.kind = ChangeKind::Delta, .size = 6000, .from = 70000, .at = 9000, .compressed = 5900, .delta = 0},
        {.kind = ChangeKind::Chunk, .size = 1000, .at = 20000, .compressed = 990},
        {.kind = ChangeKind::Copy, .from = 80000, .at = 220000},
    };
    const uint64_t fileSize = 70000 + 6000 + 1000 + 220000;
    const std::string valid = WriteDeltaIndex(entries, changes, 300000);
    const DeltaIndex read = ReadDeltaIndex(valid, 10, fileSize);
    ASSERT_EQ(read.changes.size(), 4u);
    EXPECT_EQ(read.changes[1].delta, 0u);
    EXPECT_EQ(read.FileSize(), valid.size() + 100);

    // The cases patch fields by their offsets: after the header comes one delta entry
    // (referenceSize at 4, size at 8), then the changes (size at 4, from at 8, at at 16,
    // compressed at 24, delta at 28). If the layout changes, these must follow, or a case damages
    // another field than it names.
    const size_t delta0 = DeltaHeaderBytes;
    const size_t change0 = DeltaHeaderBytes + DeltaIndexEntryBytes;
    const auto with = [&](auto change) {
        std::string bytes = valid;
        change(bytes);
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        // The case with a delta count of 2^32 - 1 raises this to the same number, so that the
        // count is not too large for the pack and has to be refused for the table bytes that are
        // not there.
        uint64_t chunks = 10;
    } cases[] = {
        {"empty", ""},
        {"shorter than the header", valid.substr(0, DeltaHeaderBytes - 1)},
        {"a truncated table", valid.substr(0, valid.size() - 1)},
        {"bytes after the tables", valid + "x"},
        {"wrong magic", with([](std::string& b) { b[0] = 'X'; })},
        {"another version", with([](std::string& b) { Put32(b, 4, 2); })},
        {"more deltas than the pack has chunks", valid, 1},
        {"a delta count of 2^32 - 1", with([](std::string& b) { Put32(b, 8, 0xFFFFFFFF); }), UINT32_MAX},
        {"a change count of 2^32 - 1", with([](std::string& b) { Put32(b, 12, 0xFFFFFFFF); })},
        {"a delta's chunk outside the pack", with([&](std::string& b) { Put32(b, delta0, 10); })},
        {"a reference of 0 bytes", with([&](std::string& b) { Put32(b, delta0 + 4, 0); })},
        {"a reference above the chunk limit", with([&](std::string& b) { Put32(b, delta0 + 4, PackChunkLimits.max + 1); })},
        {"a delta of 0 bytes", with([&](std::string& b) { Put32(b, delta0 + 8, 0); })},
        {"a delta beyond zstd's bound", with([&](std::string& b) { Put32(b, delta0 + 8, MaxCompressedChunk() + 1); })},
        {"a change of no known kind", with([&](std::string& b) { Put32(b, change0, 7); })},
        {"a copy past the old file", with([&](std::string& b) { Put64(b, change0 + 3 * ChangeEntryBytes + 8, 80001); })},
        {"a copy whose end wraps around", with([&](std::string& b) { Put64(b, change0 + 16, UINT64_MAX); })},
        {"a reference past the old file", with([&](std::string& b) { Put64(b, change0 + ChangeEntryBytes + 8, 299000); })},
        {"a delta number outside its table", with([&](std::string& b) { Put32(b, change0 + ChangeEntryBytes + 28, 1); })},
        {"a chunk above the limit", with([&](std::string& b) { Put32(b, change0 + 2 * ChangeEntryBytes + 4, PackChunkLimits.max + 1); })},
        {"a chunk compressed to 0 bytes", with([&](std::string& b) { Put32(b, change0 + 2 * ChangeEntryBytes + 24, 0); })},
        {"changes that do not add up", with([&](std::string& b) { Put64(b, change0 + 16, 69999); })},
    };
    for (const auto& c : cases)
        EXPECT_THROW(ReadDeltaIndex(c.bytes, c.chunks, fileSize), Exception) << c.what;
}

// A patch takes a delta only where it is smaller than the chunk it makes, and holds no more
// than MaxDeltaBytesHeld of them.
TEST(ChunkDeltaTest, APatchTakesOnlyDeltasSmallerThanTheirChunks)
{
    PackIndex pack;
    for (uint32_t i = 0; i < 300; ++i)
        pack.chunks.push_back({.size = 200000, .compressedSize = 100000});
    const auto plan = [&](uint32_t deltaSize, uint32_t count) {
        std::vector<DeltaCandidate> candidates;
        for (uint32_t i = 0; i < count; ++i)
            candidates.push_back({.entry = {.chunk = i, .referenceSize = 1000, .size = deltaSize}, .reference = {}});
        return DeltaChunks(pack, candidates);
    };
    // The bound is the chunk's compressedSize of 100000, not its size of 200000: one byte less is
    // taken, while 100000 and 150000 are not.
    EXPECT_EQ(plan(99999, 1).Bytes(), 99999u);
    EXPECT_TRUE(plan(100000, 1).Empty()) << "as large as its chunk";
    EXPECT_TRUE(plan(150000, 1).Empty()) << "larger than its chunk";
    // All 300 deltas would be 27000000 bytes; the integer division gives the number of whole
    // deltas that fit under the bound.
    EXPECT_EQ(plan(90000, 300).Bytes(), MaxDeltaBytesHeld / 90000 * 90000) << "held within the bound";
}

} // namespace
