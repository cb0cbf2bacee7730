// An entry written from its pack: the chunks an old file holds copied from it, the others
// decoded from the pack's bytes as a server's answers bring them; and the answers that
// must never make a file.
#include "Platform/Exception.h"
#include "Platform/FolderHandles.h"
#include "Units/engine/pack/LocalChunks.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/PackWriter.h"
#include "Units/engine/transfer/EntryVerified.h"
#include "Units/engine/transfer/OutputDigest.h"
#include "Units/engine/transfer/PatchAssembler.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Program-like bytes: words of a small vocabulary in a seeded order, so that they compress
// and every chunk differs.
std::string ProgramBytes(size_t size, unsigned seed)
{
    static const std::string words[] = {"push rbp", "mov eax, ", "0x7f3a", "call ", "ret\n", "\x0f\x1f\x44", "lea rdi", "jmp "};
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < size)
        bytes += words[random() % 8] + std::to_string(random() % 1000);
    bytes.resize(size);
    return bytes;
}

std::string Edited(std::string bytes)
{
    for (size_t at : {size_t{100000}, size_t{900000}, size_t{1700000}})
        bytes.replace(at, 4096, std::string(4096, 'E'));
    bytes.insert(1200000, std::string(1024, 'I'));
    return bytes;
}

class PatchAssemblerTest : public ::testing::Test {
protected:
    PatchAssemblerTest()
    {
        WriteTextFile(dir / "new.bin", Edited(ProgramBytes(2000000, 7)));
        WritePack(dir / "new.bin", dir / "new.pack", {.workers = 1, .level = 3});
        pack = ReadTextFile(dir / "new.pack");
        index = ReadPackIndex(std::string_view(pack).substr(0, ReadPackHeader(pack).indexBytes));
    }

    // Feeds the pack's bytes of each range to the assembler, `piece` bytes at a time, after
    // `change` had its way with the list of ranges' bytes.
    void Deliver(PatchAssembler& patch, const std::function<void(std::vector<std::pair<uint64_t, std::string>>&)>& change = {})
    {
        std::vector<std::pair<uint64_t, std::string>> answers;
        for (const ByteRange& range : patch.MissingRanges(4096))
            answers.emplace_back(range.first, pack.substr(range.first, range.length));
        if (change)
            change(answers);
        for (const auto& [offset, bytes] : answers)
            for (size_t at = 0; at < bytes.size(); at += 1000)
                ASSERT_TRUE(patch.Receive(offset + at, std::string_view(bytes).substr(at, 1000)));
    }

    // The sources a patch reads, in this order.
    LocalSources& Sources(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            sources.Add(folders, path);
        return sources;
    }

    TempFolder dir;
    FolderHandles folders{dir.Path()};
    LocalSources sources;
    std::string pack;
    PackIndex index;
};

TEST_F(PatchAssemblerTest, AnOldFileGivesAllButItsChangedChunks)
{
    WriteTextFile(dir / "game.bin", ProgramBytes(2000000, 7));
    PatchAssembler patch(index, Sources({"game.bin"}).Find(index), sources);
    ASSERT_TRUE(patch.Start(folders, "game.bin", true));
    EXPECT_LT(patch.MissingBytes() * 5, pack.size()) << "only the chunks around the four edits";
    Deliver(patch);
    ASSERT_TRUE(patch.Finish());
    ASSERT_TRUE(patch.Commit());
    EXPECT_EQ(Md5Hex(dir / "game.bin"), Md5Hex(dir / "new.bin"));
    EXPECT_EQ(patch.Written(), index.header.fileSize);
}

TEST_F(PatchAssemblerTest, WithoutALocalFileEveryChunkComes)
{
    PatchAssembler patch(index, Sources({"missing.bin"}).Find(index), sources);
    ASSERT_TRUE(patch.Start(folders, "game.bin", false));
    EXPECT_EQ(patch.MissingBytes(), pack.size() - index.header.indexBytes);
    Deliver(patch);
    ASSERT_TRUE(patch.Finish());
    ASSERT_TRUE(patch.Commit());
    EXPECT_EQ(Md5Hex(dir / "game.bin"), Md5Hex(dir / "new.bin"));
}

// What an interrupted run wrote of the new file counts as much as the old file: the chunks
// of both are taken, and only the rest comes.
TEST_F(PatchAssemblerTest, APartFileGivesTheChunksItHolds)
{
    const std::string fresh = Edited(ProgramBytes(2000000, 7));
    WriteTextFile(dir / "game.bin.updater-part", fresh.substr(0, 1600000));
    PatchAssembler patch(index, Sources({"game.bin", "game.bin.updater-part"}).Find(index), sources);
    ASSERT_EQ(sources.Count(), 1u) << "no installed file: the part is the only source";
    const uint64_t chunks = pack.size() - index.header.indexBytes;
    EXPECT_GT(patch.MissingBytes() * 100, chunks * 15) << "the last fifth, and the chunk the cut ended in";
    EXPECT_LT(patch.MissingBytes() * 100, chunks * 30);
    ASSERT_TRUE(patch.Start(folders, "game.bin", false));
    Deliver(patch);
    ASSERT_TRUE(patch.Finish());
    ASSERT_TRUE(patch.Commit());
    EXPECT_EQ(Md5Hex(dir / "game.bin"), Md5Hex(dir / "new.bin"));
}

// Answers that must not make a file: each is refused, and the installed file stays.
TEST_F(PatchAssemblerTest, DamagedOrIncompleteAnswersMakeNoFile)
{
    using Answers = std::vector<std::pair<uint64_t, std::string>>;
    const struct {
        const char* name;
        std::function<void(Answers&)> change;
    } cases[] = {
        {"a range left out", [](Answers& a) { a.erase(a.begin()); }},
        {"a chunk without its start", [](Answers& a) { a[0].first += 1; a[0].second.erase(0, 1); }},
        {"bytes beyond the pack", [&](Answers& a) { a.emplace_back(pack.size(), "tail"); }},
        {"bytes of the index", [](Answers& a) { a.insert(a.begin(), {0, "TVPK"}); }},
    };
    for (const auto& c : cases) {
        WriteTextFile(dir / "game.bin", ProgramBytes(2000000, 7));
        LocalSources old;
        old.Add(folders, "game.bin");
        PatchAssembler patch(index, old.Find(index), old);
        ASSERT_TRUE(patch.Start(folders, "game.bin", false));
        EXPECT_THROW(
            {
                Deliver(patch, c.change);
                patch.Finish();
            },
            Exception)
            << c.name;
        patch.Discard();
        EXPECT_EQ(ReadTextFile(dir / "game.bin"), ProgramBytes(2000000, 7)) << c.name;
    }
}

// A chunk damaged on the way is dropped and asked for again, alone; one that keeps coming
// damaged gives the patch up, and no file is made.
TEST_F(PatchAssemblerTest, ADamagedChunkComesAgainAFewTimes)
{
    for (const int damaged : {1, PatchAssembler::ChunkAttempts, PatchAssembler::ChunkAttempts + 1}) {
        WriteTextFile(dir / "game.bin", ProgramBytes(2000000, 7));
        LocalSources old;
        old.Add(folders, "game.bin");
        PatchAssembler patch(index, old.Find(index), old);
        ASSERT_TRUE(patch.Start(folders, "game.bin", false));
        const std::vector<ByteRange> ranges = patch.MissingRanges(4096);
        std::string answer = pack.substr(ranges[0].first, ranges[0].length);
        answer[answer.size() / 2] ^= 1;
        bool threw = false;
        for (int i = 0; i < damaged && !threw; ++i) {
            try {
                EXPECT_FALSE(patch.Receive(ranges[0].first, answer)) << damaged;
                EXPECT_TRUE(patch.TakeDamaged()) << damaged;
            } catch (const Exception&) {
                threw = true;
            }
        }
        EXPECT_EQ(threw, damaged > PatchAssembler::ChunkAttempts) << damaged;
        if (threw) {
            patch.Discard();
            EXPECT_EQ(ReadTextFile(dir / "game.bin"), ProgramBytes(2000000, 7));
            continue;
        }
        Deliver(patch);
        ASSERT_TRUE(patch.Finish());
        ASSERT_TRUE(patch.Commit());
        EXPECT_EQ(Md5Hex(dir / "game.bin"), Md5Hex(dir / "new.bin")) << damaged;
    }
}


// The output's digest is the same whether it is hashed as the bytes come or on a thread of
// its own, whatever pieces they come in (several blocks, pieces across their ends).
TEST(OutputDigestTest, AThreadOfItsOwnHashesEveryByteInOrder)
{
    const std::string bytes = ProgramBytes(OutputDigest::BlockBytes * (OutputDigest::InFlight + 3) + 12345, 3);
    Md5Digest md5{};
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md5.data());
    for (const bool sha256 : {true, false}) {
        for (const bool background : {false, true}) {
            SCOPED_TRACE(std::string(sha256 ? "SHA-256" : "MD5") + (background ? " on its own thread" : " inline"));
            OutputDigest digest(sha256, background);
            for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 + 1)
                digest.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
            const EntryDigests result = digest.Final();
            EXPECT_EQ(result.sha256, sha256 ? std::optional(Sha256Of(bytes)) : std::nullopt);
            EXPECT_EQ(result.md5, sha256 ? std::nullopt : std::optional(md5));
        }
    }
    // One left before its end stops its thread.
    OutputDigest abandoned(true, true);
    abandoned.Update(bytes.data(), bytes.size());
}

// The one decision: the listed SHA-256 where there is one, else the MD5, every digest
// computed matching, the listed length.
TEST(EntryVerifiedTest, TheDigestsThePathComputedDecide)
{
    const Sha256Digest sha{1};
    const Sha256Digest otherSha{2};
    const Md5Digest md5{3};
    const Md5Digest otherMd5{4};
    File listed;
    listed.hash = md5;
    listed.sha256 = sha;
    listed.bytes = 10;
    File md5Only;
    md5Only.hash = md5;
    const struct {
        const char* name;
        const File& entry;
        EntryDigests digests;
        int64_t bytes;
        bool verified;
    } cases[] = {
        {"SHA-256 alone", listed, {std::nullopt, sha}, 10, true},
        {"both", listed, {md5, sha}, 10, true},
        {"SHA-256 differs", listed, {md5, otherSha}, 10, false},
        {"MD5 computed differs", listed, {otherMd5, sha}, 10, false},
        {"MD5 alone where a SHA-256 is listed", listed, {md5, std::nullopt}, 10, false},
        {"another length", listed, {std::nullopt, sha}, 11, false},
        {"MD5 where none is listed", md5Only, {md5, std::nullopt}, 5, true},
        {"MD5 differs where none is listed", md5Only, {otherMd5, std::nullopt}, 5, false},
        {"nothing computed", md5Only, {std::nullopt, std::nullopt}, 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Verified(c.entry, c.digests, c.bytes), c.verified) << c.name;
}

} // namespace
