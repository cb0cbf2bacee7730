/*
 * Runs the publish program as a child process on a small temporary game folder and checks the
 * release folder it writes. The fixture writes the source files and remembers their contents, so a
 * test can compare what was published with what went in. The helpers above it and between the
 * tests read a release back: they decompress objects, look up pack references in files.xml and
 * rebuild files from packs or chunk objects. Tests of repeated publishing run the program again on
 * the same release folder, so the order of edits and runs matters: each run builds on what the
 * previous one left on disk.
 */
#include "Platform/Text.h"
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/ReleaseProduct.h"
#include "Units/engine/manifest/ReleaseSignature.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/ChunkDecoder.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/PackLayout.h"

#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace {

// Expands one bzip2 object in memory. The expected size is an upper bound, not an exact length:
// the result is cut to the length bzip2 reports, so a caller may pass 100 for an 11-byte file.
std::string Decompress(const std::string& compressed, size_t expectedSize)
{
    // The extra byte lets an object that expands to one byte too many show up as a wrong result,
    // and gives an empty file a buffer that is not empty.
    std::string out(expectedSize + 1, '\0');
    auto length = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(compressed.data()),
                  static_cast<unsigned>(compressed.size()), 0, 0), BZ_OK);
    out.resize(length);
    return out;
}

// Hashes the uncompressed content. The hash attribute of an entry is compared with this, so it
// describes the installed file and not the .bz2 object.
Md5Digest DigestOf(const std::string& content)
{
    Md5Digest md{};
    MD5(reinterpret_cast<const unsigned char*>(content.data()), content.size(), md.data());
    return md;
}

// Tells a file left alone from one replaced by a new file, which equal contents cannot show. An
// overwrite in place would keep the number, so a test that must rule that out compares the bytes
// as well.
ino_t Inode(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

// Runs the publish program on the fixture's game folder. The release name is a folder beside it:
// the default makes repeated calls update one release, while another name starts a separate one
// from the same sources. The exit code is left for the caller to check, since many tests expect a
// failure.
ProcessResult Publish(const TempFolder& dir, std::vector<std::string> options, const std::string& release = "release")
{
    std::vector<std::string> argv{BuiltProgram("Tools/publish/publish"), dir / "game", dir / release};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv);
}

// The file a pack holds, read as an updater would: the header and index alone (as long as
// the entry says, with the digest it gives), then every chunk by its range.
std::string Unpack(const std::string& pack, const PackRef& ref)
{
    // Parsing gets just these bytes, so an index that needed anything beyond indexBytes would fail
    // here.
    const std::string index = pack.substr(0, ref.indexBytes);
    EXPECT_EQ(Sha256Of(index), ref.indexSha256);
    EXPECT_EQ(pack.size(), ref.size);
    ChunkDecoder decoder;
    std::string file, chunkBytes;
    // Chunk offsets count from the start of the whole pack, not from the end of the index, so the
    // range is taken from pack itself. Joining the chunks in index order gives the file.
    for (const PackChunk& chunk : ReadPackIndex(index).chunks) {
        decoder.Decode(std::string_view(pack).substr(chunk.offset, chunk.compressedSize), chunk, chunkBytes);
        file += chunkBytes;
    }
    return file;
}

// Each entry's pack by its path.
std::map<std::string, PackRef> PacksOf(const std::string& manifest)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(manifest.c_str()));
    std::map<std::string, PackRef> packs;
    // The first child is the release element, which is no entry, so the walk starts at its
    // sibling. Entries without a pack are left out, which lets callers compare the map's size with
    // the number of files. Keys are paths as the list spells them, with backslashes:
    // "data\\world.pak" in C++ source.
    for (pugi::xml_node entry = document.document_element().first_child().next_sibling(); entry; entry = entry.next_sibling())
        if (const std::optional<PackRef> pack = ReadPackRef(entry))
            packs[entry.attribute("path").value()] = *pack;
    return packs;
}

// Text that compresses like game data, the same for a seed.
std::string GameData(size_t size, unsigned seed)
{
    std::string text;
    // A linear congruential step on unsigned, where wrapping is well defined, so the text is the
    // same on each run. From seed 1 the first line is "tile 0 grass"; the next value is
    // 1103527590, whose top 12 bits are 1052 and which divides by 3, so "tile 1052 water" follows.
    for (unsigned i = seed; text.size() < size; i = i * 1103515245u + 12345u)
        text += "tile " + std::to_string(i >> 20) + (i % 3 ? " grass\n" : " water\n");
    // The last line may run past the size, so it is cut to give exactly the bytes asked for.
    text.resize(size);
    return text;
}

// Gives each test a fresh folder with the same six source files. Several tests expect exact counts
// in the program's output or in a folder, so adding a file here changes those numbers too.
class PublishTest : public ::testing::Test {
protected:
    PublishTest()
    {
        // The set covers different cases: a space in a name, nested folders, an empty file,
        // content that compresses very well, and paths that the --other, --once and --self options
        // pick out.
        files = {
            {"game.sh", "#!/bin/sh\n"}, {"data/maps/a map.bin", std::string(250000, 'm')}, {"data/empty", ""},
            {"optional/music/x.ogg", "music"}, {"settings.cfg", "cfg"}, {"updater", "updater binary"},
        };
        for (const auto& [path, content] : files)
            WriteTextFile(dir / ("game/" + path), content);
    }

    TempFolder dir;
    // Source path to content, with forward slashes as on disk. Tests turn the slashes into
    // backslashes before looking a path up in the list.
    std::map<std::string, std::string> files;
};

// Publishes with one file for each special kind of entry, then checks the list against the sources
// in both directions: the entry count rules out extra entries, and the loop rules out missing
// ones.
TEST_F(PublishTest, EveryFileBecomesAnObjectAndAnEntry)
{
    const ProcessResult result = Publish(dir, {"--other", "optional/*", "--once", "*.cfg", "--self", "updater", "--timestamp", "41D0000000000001"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir / "release/files.xml").c_str()));
    pugi::xml_node node = document.document_element().first_child();
    EXPECT_STREQ(node.attribute("timestamp").value(), "41D0000000000001");
    // The self entry has to come directly after the release element, whatever its path sorts to.
    node = node.next_sibling();
    ASSERT_STREQ(node.name(), "self");
    EXPECT_STREQ(node.attribute("path").value(), "updater");

    std::map<std::string, pugi::xml_node> entries;
    // Starts at the self entry, so it is counted with the others and the sizes below can match.
    for (; node; node = node.next_sibling())
        entries[node.attribute("path").value()] = node;
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& [path, content] : files) {
        std::string manifestPath = path;
        std::replace(manifestPath.begin(), manifestPath.end(), '/', '\\');
        SCOPED_TRACE(path);
        ASSERT_EQ(entries.count(manifestPath), 1u);
        const pugi::xml_node entry = entries[manifestPath];
        const std::string object = ReadTextFile(dir / ("release/" + path + ".bz2"));
        // The bzip2 magic with block size 9, the largest, at the front of the object. The empty
        // file has this header too.
        EXPECT_EQ(object.substr(0, 4), "BZh9");
        EXPECT_EQ(Decompress(object, content.size()), content);
        // size is the length of the compressed object, while bytes below is the length of the file
        // it expands to.
        EXPECT_EQ(ParseSize(entry.attribute("size").value()), static_cast<int64_t>(object.size()));
        Md5Digest hash{};
        ASSERT_TRUE(HashFromText(entry.attribute("hash").value(), hash));
        EXPECT_EQ(hash, DigestOf(content));
        EXPECT_EQ(Sha256FromText(entry.attribute("sha256").value()), Sha256Of(content)) << "listed without --sign too";
        EXPECT_EQ(BytesFromText(entry.attribute("bytes").value()), content.size()) << "listed without --sign too";
        // Critical is what a file becomes when no option picks it: "updater" is named by --self,
        // "optional/music/x.ogg" matches --other, and the remaining four stay critical. The once
        // mark is separate from this, so settings.cfg is critical and once.
        const std::string expectedName = path == "updater" ? "self" : path.starts_with("optional/") ? "file" : "critical";
        EXPECT_EQ(entry.name(), expectedName);
        EXPECT_EQ(static_cast<bool>(entry.attribute("once")), path == "settings.cfg");
    }
}

// The batch endpoint's name index names each entry's object and pack, and says what the
// endpoint derives from the list itself for a release without one (Server/release_names.php).
TEST_F(PublishTest, TheNameIndexIsWhatTheEndpointDerivesFromTheList)
{
    // A name starting with a dot is easy for a folder walk to skip, so one is added to show that
    // it is published and indexed.
    WriteTextFile(dir / "game/data/.config", "a game's dotfile");
    ASSERT_EQ(Publish(dir, {"--self", "updater", "--other", "optional/*"}).exitCode, 0);
    const std::string index = ReadTextFile(dir / "release/batch-names.txt");
    const std::map<std::string, PackRef> packs = PacksOf(dir / "release/files.xml");
    // The newlines on both sides make each search match a whole line, not the tail of a longer
    // path. They also mean the name cannot be on the first line, which is compared separately at
    // the end.
    for (const char* object : {"\nupdater.bz2\n", "\ndata/.config.bz2\n", "\ndata/maps/a map.bin.bz2\n", "\noptional/music/x.ogg.bz2\n"})
        EXPECT_NE(index.find(object), std::string::npos) << object;
    EXPECT_NE(index.find("\n" + PackPath(packs.at("data\\maps\\a map.bin")) + "\n"), std::string::npos);
    EXPECT_EQ(index.find("files.xml"), std::string::npos);

    // Runs the server's own PHP code on the same release. With php -r the first argument after the
    // code is $argv[1], here the release folder.
    const std::string derive = "require '" + std::string(PROJECT_SOURCE_DIR) + "/Server/release_names.php';"
        "$list = $argv[1] . '/files.xml'; echo names_text(derive_names($list), list_identity($list));";
    const ProcessResult php = RunProgram({"/usr/bin/php", "-r", derive, dir / "release"});
    ASSERT_EQ(php.exitCode, 0) << php.errors;
    // A multiset ignores the order of the lines but still counts repeats, so a name listed twice
    // on one side makes the comparison fail. Text after the last newline is not counted.
    const auto lines = [](const std::string& text) {
        std::multiset<std::string> set;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            set.insert(text.substr(at, end - at));
        return set;
    };
    EXPECT_EQ(lines(php.output), lines(index));
    // The set comparison does not see positions, so the first line is checked again on its own.
    EXPECT_EQ(index.substr(0, index.find('\n')), php.output.substr(0, php.output.find('\n'))) << "the same list and bounds";
}

// Follows each file from the signed list to its pack and back to its content, with a newly made
// key. The empty file goes through the same path and must unpack to nothing.
TEST_F(PublishTest, EveryFileHasAPackTheSignedListNames)
{
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    const ProcessResult result = Publish(dir, {"--self", "updater", "--sign", dir / "keys/release-key.pem"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::map<std::string, PackRef> packs = PacksOf(dir / "release/files.xml");
    ASSERT_EQ(packs.size(), files.size()) << "the self entry too";
    for (const auto& [path, content] : files) {
        std::string manifestPath = path;
        std::replace(manifestPath.begin(), manifestPath.end(), '/', '\\');
        SCOPED_TRACE(path);
        const PackRef& pack = packs.at(manifestPath);
        // A pack is named by the hash of the file it holds, not of its own bytes. The same content
        // therefore leads to the same name in a later release.
        EXPECT_EQ(pack.name, Sha256Of(content));
        EXPECT_EQ(Unpack(ReadTextFile(dir / ("release/" + PackPath(pack))), pack), content);
    }
    const std::string list = ReadTextFile(dir / "release/files.xml");
    // The last pack attribute must still come before the signature comment, as the signature is
    // appended after the bytes it covers.
    EXPECT_LT(list.rfind("packindexsha256="), list.find(SignatureOpening)) << "the signature covers the pack attributes";
    // The numbered copy is byte for byte the current list. --prune later decides by these copies
    // which packs are still named.
    EXPECT_EQ(ReadTextFile(dir / "release/lists/files-1.xml"), list);
}

// A changed file gets a new pack, made mostly of the chunks its old pack holds; the old
// pack, which a live list may still name, stays as it was.
TEST_F(PublishTest, AnEditedFileReusesTheChunksOfItsEarlierPack)
{
    // 3 MiB, large enough for the pack to have many chunks, so that reuse shows clearly in the
    // counts.
    const std::string original = GameData(3 << 20, 1);
    WriteTextFile(dir / "game/data/world.pak", original);
    ASSERT_EQ(Publish(dir, {}).exitCode, 0);
    const PackRef before = PacksOf(dir / "release/files.xml").at("data\\world.pak");
    const std::string oldPack = ReadTextFile(dir / ("release/" + PackPath(before)));
    // Taken before the second publish, to show afterwards that neither the old pack nor the pack
    // of an untouched file was replaced.
    const ino_t oldInode = Inode(dir / ("release/" + PackPath(before)));
    const ino_t smallInode = Inode(dir / ("release/" + PackPath(PacksOf(dir / "release/files.xml").at("game.sh"))));

    std::string edited = original;
    // The later position is edited first, because the insertion moves all that follows by 11
    // bytes. The shift is the point of the test: with chunks cut at fixed offsets, the chunks
    // after byte 300000 would differ and nearly the whole file would be compressed again.
    edited.replace(1500000, 4096, GameData(4096, 2));
    edited.insert(300000, "a new line\n");
    WriteTextFile(dir / "game/data/world.pak", edited);
    const ProcessResult again = Publish(dir, {});
    ASSERT_EQ(again.exitCode, 0) << again.errors;
    const PackRef after = PacksOf(dir / "release/files.xml").at("data\\world.pak");
    const size_t chunks = ReadPackIndex(ReadTextFile(dir / ("release/" + PackPath(after))).substr(0, after.indexBytes)).chunks.size();
    std::smatch counts;
    // Seven packs are the six fixture files and world.pak, which alone changed. The two captured
    // numbers are the chunks compressed and all the chunks in the packs written in this run.
    ASSERT_TRUE(std::regex_search(again.output, counts, std::regex("7 packs \\(1 written, 6 unchanged\\), (\\d+) of (\\d+) new chunks compressed")))
        << again.output;
    EXPECT_EQ(std::stoul(counts[2]), chunks);
    // The two edits lie over a million bytes apart, so at least two chunks change. The upper bound
    // of four leaves room for each edit to touch two neighbouring chunks.
    EXPECT_GE(std::stoul(counts[1]), 2u);
    EXPECT_LE(std::stoul(counts[1]), 4u) << "of " << chunks;
    EXPECT_EQ(Unpack(ReadTextFile(dir / ("release/" + PackPath(after))), after), edited);
    EXPECT_EQ(ReadTextFile(dir / ("release/" + PackPath(before))), oldPack);
    EXPECT_EQ(Inode(dir / ("release/" + PackPath(before))), oldInode);
    EXPECT_EQ(Inode(dir / ("release/" + PackPath(PacksOf(dir / "release/files.xml").at("game.sh")))), smallInode);
}

// Without packs the release is what updaters before packs knew: the same objects, and the
// same list without the pack attributes.
TEST_F(PublishTest, NoPacksWritesTheReleaseWithoutThem)
{
    // Both runs get the same timestamp, since otherwise the two lists would differ in it and could
    // not be compared as text.
    ASSERT_EQ(Publish(dir, {"--no-packs", "--timestamp", "41D0000000000001"}, "plain").exitCode, 0);
    ASSERT_EQ(Publish(dir, {"--timestamp", "41D0000000000001"}, "packed").exitCode, 0);
    std::set<std::string> plainFiles;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir / "plain"))
        if (item.is_regular_file())
            plainFiles.insert(std::filesystem::relative(item.path(), dir / "plain").string());
    // The complete content of the release: any packs or lists folder holding a file would make the
    // sets differ.
    std::set<std::string> expected{"files.xml", "batch-names.txt"};
    for (const auto& [path, content] : files)
        expected.insert(path + ".bz2");
    EXPECT_EQ(plainFiles, expected);
    for (const std::string& object : expected) {
        // The list and the name index mention packs, so they rightly differ between the two
        // releases; the .bz2 objects must not.
        if (object != "files.xml" && object != "batch-names.txt") {
            EXPECT_EQ(ReadTextFile(dir / ("plain/" + object)), ReadTextFile(dir / ("packed/" + object))) << object;
        }
    }
    const std::string plain = ReadTextFile(dir / "plain/files.xml");
    const std::string packed = ReadTextFile(dir / "packed/files.xml");
    EXPECT_EQ(plain.find(" pack"), std::string::npos);
    // Removing the attributes that start with pack or bundle and have a hexadecimal value must
    // leave exactly the plain list. An attribute added under another name, or with another kind of
    // value, makes this fail.
    EXPECT_EQ(std::regex_replace(packed, std::regex(" (pack|bundle)[a-z0-9]*=\"[0-9a-f]*\""), ""), plain);
}

// --prune KEEP leaves the packs that files.xml and the last KEEP lists name.
TEST_F(PublishTest, PruneRemovesThePacksNoKeptListNames)
{
    std::vector<PackRef> packs;
    // Each round changes settings.cfg, so each release has its own pack for it while the other
    // files keep theirs. Just the third run prunes, keeping lists 2 and 3; packs[0] belongs to
    // release 1, which is then named by no list.
    for (int release = 1; release <= 3; ++release) {
        WriteTextFile(dir / "game/settings.cfg", "cfg " + std::to_string(release));
        ASSERT_EQ(Publish(dir, release == 3 ? std::vector<std::string>{"--prune", "2"} : std::vector<std::string>{}).exitCode, 0);
        packs.push_back(PacksOf(dir / "release/files.xml").at("settings.cfg"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ("release/" + PackPath(packs[0]))));
    EXPECT_TRUE(std::filesystem::exists(dir / ("release/" + PackPath(packs[1]))));
    EXPECT_TRUE(std::filesystem::exists(dir / ("release/" + PackPath(packs[2]))));
    EXPECT_TRUE(std::filesystem::exists(dir / ("release/" + PackPath(PacksOf(dir / "release/files.xml").at("game.sh")))));
    EXPECT_FALSE(std::filesystem::exists(dir / "release/lists/files-1.xml"));
    EXPECT_TRUE(std::filesystem::exists(dir / "release/lists/files-2.xml"));
    EXPECT_TRUE(std::filesystem::exists(dir / "release/lists/files-3.xml"));
    // Five packs of the unchanged files and two of settings.cfg, from releases 2 and 3.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "release/packs"), {}), 7);
}

// A small file edited in place gets its delta in a delta bundle, which --prune keeps while a
// kept list names it.
TEST_F(PublishTest, PruneKeepsTheDeltaBundlesAKeptListNames)
{
    std::string data = Noise(50000, 9);
    std::vector<PackRef> packs;
    for (int release = 1; release <= 3; ++release) {
        // The text is 8 bytes, such as "edit 1..", and replaces 8 bytes, so the file keeps its
        // length and nothing after the edit moves.
        data.replace(20000, 8, "edit " + std::to_string(release) + "..");
        WriteTextFile(dir / "game/data.bin", data);
        ASSERT_EQ(Publish(dir, release == 3 ? std::vector<std::string>{"--prune", "1"} : std::vector<std::string>{}).exitCode, 0);
        packs.push_back(PacksOf(dir / "release/files.xml").at("data.bin"));
    }
    // Indexes into packs, so these are the second and third releases. The first has no earlier
    // version to make a delta from.
    for (const int release : {1, 2}) {
        SCOPED_TRACE(release);
        // The second half is read when a delta exists, and ASSERT stops the test before the lines
        // below use it.
        ASSERT_TRUE(packs[release].delta && packs[release].delta->bundled);
        EXPECT_LT(packs[release].delta->size, 1000u) << "the edit, not the file";
        EXPECT_EQ(DeltaPath(*packs[release].delta), BundlePath(packs[release].delta->bundle));
    }
    // With --prune 1 just the third list is kept. The bundle of the second release held the step
    // from release 1 to 2, which that list does not name.
    EXPECT_FALSE(std::filesystem::exists(dir / ("release/" + DeltaPath(*packs[1].delta)))) << "named by no kept list";
    EXPECT_TRUE(std::filesystem::exists(dir / ("release/" + DeltaPath(*packs[2].delta))));
}

// The pack as an updater reads it through its table: each piece's bytes from its object.
std::string PackFromObjects(const std::string& release, const PackRef& ref)
{
    // Rebuilds a pack without opening the pack file, so a caller can compare the two. ref.table
    // must be set, which the tests assert first. The table is named by its own hash and starts
    // with the same index bytes as the pack; the layout follows them.
    const std::string table = ReadTextFile(release + "/" + TablePath(ref.table->name));
    EXPECT_EQ(Sha256Of(table), ref.table->name);
    const PackIndex index = ReadPackIndex(table.substr(0, ref.indexBytes));
    const PackLayout layout = ReadPackLayout(std::string_view(table).substr(ref.indexBytes), index);
    std::string pack = table.substr(0, ref.indexBytes);
    // Pieces come in pack order. Each gives the position of its object in layout.objects and a
    // range inside it, so several pieces can share one object and a piece can lie in an object
    // from an earlier release.
    for (const PackPiece& piece : layout.pieces)
        pack += ReadTextFile(release + "/" + ChunkObjectPath(layout.objects[piece.object].name)).substr(piece.objectOffset, piece.length);
    return pack;
}

// Counts the direct entries of a folder. A missing folder counts as 0, because a directory
// iterator would throw on it, so a caller need not know whether pruning removes an emptied folder.
size_t FilesIn(const std::filesystem::path& folder)
{
    return std::filesystem::is_directory(folder) ? static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {})) : 0;
}

// A large file's pack laid out in chunk objects: the objects and table give the pack byte for
// byte; a release that changes a few bytes adds one small object and a table, one that
// changes nothing adds nothing; --prune removes the tables and objects no kept list needs.
TEST_F(PublishTest, ChunkObjectsHoldEachChunkOnceAcrossReleases)
{
    std::string big = Noise(12000000, 5); // above the size fetched through its pack, even compressed
    WriteTextFile(dir / "game/data/world.pak", big);
    const ProcessResult first = Publish(dir, {"--chunk-objects"});
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    // One table, though there are seven files: just world.pak is large enough. The settings.cfg
    // entry below shows the other side of that limit.
    EXPECT_NE(first.output.find("1 pack tables (1 written), 2 chunk objects written"), std::string::npos) << first.output;
    const PackRef before = PacksOf(dir / "release/files.xml").at("data\\world.pak");
    ASSERT_TRUE(before.table);
    EXPECT_FALSE(PacksOf(dir / "release/files.xml").at("settings.cfg").table);
    EXPECT_EQ(PackFromObjects(dir / "release", before), ReadTextFile(dir / ("release/" + PackPath(before))));

    // Five bytes for five, in the middle of the file, so all other bytes keep their offsets.
    big.replace(6000000, 5, "patch");
    WriteTextFile(dir / "game/data/world.pak", big);
    WriteTextFile(dir / "game/settings.cfg", "cfg, edited");
    // Read before the second publish, which replaces files.xml.
    const PackRef bundledBefore = PacksOf(dir / "release/files.xml").at("game.sh");
    const ProcessResult second = Publish(dir, {"--chunk-objects"});
    ASSERT_EQ(second.exitCode, 0) << second.errors;
    // The unchanged small files keep their place; the edited one lies in a new bundle alone.
    EXPECT_NE(second.output.find("2 bundles (1 written, 1 unchanged)"), std::string::npos) << second.output;
    EXPECT_EQ(PacksOf(dir / "release/files.xml").at("game.sh"), bundledBefore);
    const PackRef edited = PacksOf(dir / "release/files.xml").at("settings.cfg");
    // Equal sizes show that the new bundle holds this one pack and nothing else.
    EXPECT_EQ(std::filesystem::file_size(dir / ("release/" + BundlePath(edited.bundle))), edited.size);
    EXPECT_NE(second.output.find("1 pack tables (1 written), 1 chunk objects written (0.1 MB)"), std::string::npos) << second.output;
    const PackRef after = PacksOf(dir / "release/files.xml").at("data\\world.pak");
    ASSERT_TRUE(after.table);
    EXPECT_EQ(PackFromObjects(dir / "release", after), ReadTextFile(dir / ("release/" + PackPath(after))));
    // Two objects from the first release and one for the changed part. The first two are still
    // needed for the bytes that did not change.
    EXPECT_EQ(FilesIn(dir / "release/chunks"), 3u);

    // Publishes the same sources again and prunes in the same run. Nothing may be written, yet the
    // new list must name the existing table, or pruning to one list would remove it.
    const ProcessResult same = Publish(dir, {"--chunk-objects", "--prune", "1"});
    ASSERT_EQ(same.exitCode, 0) << same.errors;
    EXPECT_NE(same.output.find("1 pack tables (0 written), 0 chunk objects written"), std::string::npos) << same.output;
    EXPECT_EQ(PacksOf(dir / "release/files.xml").at("data\\world.pak").table, after.table);
    // The first release's table goes; its objects stay, the second's table names them.
    EXPECT_FALSE(std::filesystem::exists(dir / ("release/" + TablePath(before.table->name))));
    EXPECT_EQ(FilesIn(dir / "release/tables"), 1u);
    EXPECT_EQ(FilesIn(dir / "release/chunks"), 3u);

    // With the file gone and one list kept, no list names a table any more, so the tables go and
    // the chunk objects go with them.
    std::filesystem::remove(dir / "game/data/world.pak");
    ASSERT_EQ(Publish(dir, {"--prune", "1"}).exitCode, 0);
    EXPECT_EQ(FilesIn(dir / "release/tables"), 0u);
    EXPECT_EQ(FilesIn(dir / "release/chunks"), 0u);
}

// A second publish compresses just the source that changed. The inode numbers show this on disk,
// beside the counts that the program prints.
TEST_F(PublishTest, UnchangedSourcesKeepTheirObjects)
{
    ASSERT_EQ(Publish(dir, {}).exitCode, 0);
    const ino_t unchanged = Inode(dir / "release/data/maps/a map.bin.bz2");
    const ino_t changed = Inode(dir / "release/settings.cfg.bz2");
    WriteTextFile(dir / "game/settings.cfg", "cfg, edited");

    const ProcessResult again = Publish(dir, {});
    ASSERT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_NE(again.output.find("6 files (1 compressed, 5 unchanged)"), std::string::npos) << again.output;
    EXPECT_EQ(Inode(dir / "release/data/maps/a map.bin.bz2"), unchanged);
    // A changed object must be a new file put in place of the old one, not the old file
    // overwritten.
    EXPECT_NE(Inode(dir / "release/settings.cfg.bz2"), changed);
    EXPECT_EQ(Decompress(ReadTextFile(dir / "release/settings.cfg.bz2"), 100), "cfg, edited");
}

// The timestamp is 16 hexadecimal digits, the 64 bits of a double that counts seconds since 1970.
// For example 41D0000000000001 has exponent 30 and the lowest fraction bit set, so it is
// 1073741824 seconds and a tiny fraction.
TEST_F(PublishTest, DefaultTimestampIsNowAsTheBitsOfADouble)
{
    ASSERT_EQ(Publish(dir, {}).exitCode, 0);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir / "release/files.xml").c_str()));
    const std::string text = document.document_element().first_child().attribute("timestamp").value();
    ASSERT_EQ(text.size(), 16u);
    const double seconds = std::bit_cast<double>(ParseTimestamp(text));
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // An hour of tolerance keeps a slow run from failing, while a wrong unit or a wrong reading of
    // the bits is off by far more.
    EXPECT_LT(std::fabs(now - seconds), 3600.0);
}

// Each bad option must give exit code 1, a message that starts with the program's name, and no
// list. No publish here succeeds, so a files.xml found after any case came from that case.
TEST_F(PublishTest, RefusesWhatItCannotPublish)
{
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    // The key exists, so the --expires -1 case is refused for its value and not for a missing key.
    // game.sh is a file that can be read but holds no key, unlike the missing one before it. The
    // long timestamp has more digits than 64 bits can hold.
    const std::vector<std::string> cases[] = {
        {"--self", "no-such-file"},
        {"--timestamp", "xyz"},
        {"--timestamp", "1FFFFFFFFFFFFFFFF"},
        {"--bogus"},
        {"--expires", "3"},
        {"--sign", dir / "no-such-key.pem"},
        {"--sign", dir / "game/game.sh"},
        {"--sign", dir / "keys/release-key.pem", "--expires", "-1"},
        {"--prune", "0"},
        {"--prune", "two"},
        {"--prune"},
        {"--channel", "Beta"},
        {"--candidate", "5"},
        {"--candidate", "101"},
        {"--share", "5"},
        {"--next", "soon"},
        {"--candidate", "5", "--next", "1767225600"},
    };
    for (const auto& options : cases) {
        const ProcessResult result = Publish(dir, options);
        EXPECT_EQ(result.exitCode, 1) << options[0];
        EXPECT_NE(result.errors.find("publish: "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "release/files.xml"));
    }
    const ProcessResult missing = RunProgram({BuiltProgram("Tools/publish/publish"), dir / "nothing", dir / "release"});
    EXPECT_EQ(missing.exitCode, 1);
    // The list separates folders with backslashes, so this name would read there as a file "name"
    // in a folder "bad". It comes last because the file would make all later publishes fail.
    WriteTextFile(dir / "game/bad\\name", "x");
    EXPECT_EQ(Publish(dir, {}).exitCode, 1);
}

// The product is an attribute of the release element, inside the signed bytes: an older
// updater reads every element after the release element as an entry.
TEST_F(PublishTest, ProductIsAnAttributeOfTheSignedReleaseElement)
{
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    const std::string key = dir / "keys/release-key.pem";
    ASSERT_EQ(Publish(dir, {"--sign", key}).exitCode, 0);
    const std::string without = ReadTextFile(dir / "release/files.xml");
    EXPECT_EQ(without.find("product="), std::string::npos) << "no product without --product";

    const ProcessResult result = Publish(dir, {"--sign", key, "--product", "Tervala: Winter & Spring"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::string list = ReadTextFile(dir / "release/files.xml");
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(list.c_str()));
    const pugi::xml_node release = document.document_element().first_child();
    // The value has an ampersand, so this also shows that it is escaped in the list and comes back
    // unchanged from the parser.
    EXPECT_STREQ(release.attribute("product").value(), "Tervala: Winter & Spring");
    EXPECT_LT(list.find(" product=\""), list.find("<!-- signature ed25519 "));
    // Counts the children of the root. Both lists come from the same sources, so a product written
    // as an element of its own would make the counts differ by one.
    const auto elements = [](const pugi::xml_document& d) {
        return std::distance(d.document_element().children().begin(), d.document_element().children().end());
    };
    pugi::xml_document before;
    ASSERT_TRUE(before.load_string(without.c_str()));
    EXPECT_EQ(elements(document), elements(before)) << "no element is added";

    // Each message is a part of the error text, enough to tell that the option was refused for the
    // intended reason. The escape in "Ter\xFFvala" ends at the v, which is no hexadecimal digit,
    // and a lone FF byte never occurs in UTF-8.
    const struct {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--product", "Tervala"}, "--product needs --sign"},
        {{"--sign", key, "--product"}, "--product needs a value"},
        {{"--sign", key, "--product", ""}, "the product name is empty"},
        {{"--sign", key, "--product", std::string(MaxProductNameLength + 1, 'p')}, "longer than 100 bytes"},
        {{"--sign", key, "--product", "Ter\"vala"}, "quotes or angle brackets"},
        {{"--sign", key, "--product", "<Tervala>"}, "quotes or angle brackets"},
        {{"--sign", key, "--product", "Ter\nvala"}, "control characters"},
        {{"--sign", key, "--product", "Ter\xFFvala"}, "not UTF-8"},
        {{"--sign", key, "--product", " Tervala"}, "blank"},
    };
    for (const auto& c : cases) {
        const ProcessResult refused = Publish(dir, c.options);
        EXPECT_EQ(refused.exitCode, 1) << c.message;
        EXPECT_NE(refused.errors.find(c.message), std::string::npos) << refused.errors;
        // A refusal must come before anything replaces the list, so the last good one, with its
        // product, is still there byte for byte.
        EXPECT_EQ(ReadTextFile(dir / "release/files.xml"), list) << "the release is left as it was";
    }
}

// A name that cannot be listed stops the whole publish instead of being skipped. The error text is
// compared in full: control characters appear as escapes such as \x0A, so a line break in a name
// cannot split the message.
TEST_F(PublishTest, RefusesNamesTheUpdaterCannotTake)
{
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"data/a;b.txt", "publish: cannot publish \"data/a;b.txt\": \";\" and control characters are not allowed in names\n"},
        {"line\nbreak", "publish: cannot publish \"line\\x0Abreak\": \";\" and control characters are not allowed in names\n"},
        {"tab\there", "publish: cannot publish \"tab\\x09here\": \";\" and control characters are not allowed in names\n"},
        {"del\x7f", "publish: cannot publish \"del\\x7F\": \";\" and control characters are not allowed in names\n"},
    };
    for (const auto& c : cases) {
        WriteTextFile(dir / ("game/" + c.name), "x");
        const ProcessResult result = Publish(dir, {});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.errors, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir / "release/files.xml"));
        // Removed so that the next case fails for its own name, and so that the last publish can
        // succeed.
        std::filesystem::remove(dir / ("game/" + c.name));
    }
    EXPECT_EQ(Publish(dir, {}).exitCode, 0) << "the other names are fine";
}

// The news page and every picture it names go into the release; a picture the updater would
// not show stops the publish before anything is written.
TEST_F(PublishTest, NewsCopiesThePageAndItsPicturesAndRefusesWhatTheUpdaterWouldNotShow)
{
    // The length is given because these are the 8 bytes of the PNG signature; the letters after it
    // are no real image, so acceptance depends on the start of the file.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
    WriteTextFile(dir / "news/pics/moon.png", png);
    // The start of a JPEG, with a space in the name and the extension in capitals; both must be
    // accepted.
    WriteTextFile(dir / "news/a photo.JPG", "\xFF\xD8\xFF\xE0 photo");
    WriteTextFile(dir / "news/notes.png", "not a picture");
    // Real PNG bytes under the name of the release list, so the refusal is due to the name: copied
    // into the release, it would take the place of the list.
    WriteTextFile(dir / "news/files.xml", png);
    // 14 bytes over 1 MiB, as png itself is 14 bytes long, so just the size stands against it.
    WriteTextFile(dir / "news/big.png", png + std::string(1024 * 1024, 'x'));
    // Exists on disk, so "../outside.png" is refused for leaving the news folder and not for being
    // missing.
    WriteTextFile(dir / "outside.png", png);
    const struct {
        std::string source;
        bool accepted;
    } cases[] = {
        {"pics/moon.png", true}, {"a photo.JPG", true}, {"../outside.png", false}, {"/pics/moon.png", false},
        {"//example.com/moon.png", false}, {"http://example.com/moon.png", false}, {"pics/../pics/moon.png", false},
        {"pics\\moon.png", false}, {"files.xml", false}, {"notes.png", false}, {"big.png", false}, {"missing.png", false},
    };
    for (const auto& c : cases) {
        // Starts each case without a release, or the files of an accepted picture would hide that
        // a refused one wrote nothing.
        std::filesystem::remove_all(dir / "release");
        const std::string page = "<h1>Patch</h1><p>Notes</p><img src=\"" + c.source + "\">";
        WriteTextFile(dir / "news/news.html", page);
        const ProcessResult result = Publish(dir, {"--news", dir / "news"});
        EXPECT_EQ(result.exitCode, c.accepted ? 0 : 1) << c.source << result.errors;
        EXPECT_EQ(std::filesystem::exists(dir / "release/files.xml"), c.accepted) << c.source;
        if (c.accepted) {
            EXPECT_EQ(ReadTextFile(dir / "release/news.html"), page);
            // The picture keeps its path relative to the page, so the src in the page, which is
            // copied unchanged, still finds it in the release.
            EXPECT_EQ(ReadTextFile(dir / ("release/" + c.source)), ReadTextFile(dir / ("news/" + c.source)));
        } else {
            EXPECT_NE(result.errors.find("cannot publish the news picture \"" + c.source + "\""), std::string::npos) << result.errors;
            EXPECT_FALSE(std::filesystem::exists(dir / "release/news.html")) << c.source;
        }
    }
    // The folder and its pictures stay, so the failure comes from the missing page alone.
    std::filesystem::remove(dir / "news/news.html");
    EXPECT_EQ(Publish(dir, {"--news", dir / "news"}).exitCode, 1) << "no page";
}

} // namespace
