#include "Platform/Text.h"
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/ReleaseProduct.h"
#include "Units/engine/manifest/Sha256.h"

#include "tests/support/ReleaseServer.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

std::string Decompress(const std::string& compressed, size_t expectedSize)
{
    std::string out(expectedSize + 1, '\0');
    auto length = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(compressed.data()),
                  static_cast<unsigned>(compressed.size()), 0, 0), BZ_OK);
    out.resize(length);
    return out;
}

Md5Digest DigestOf(const std::string& content)
{
    Md5Digest md{};
    MD5(reinterpret_cast<const unsigned char*>(content.data()), content.size(), md.data());
    return md;
}

ino_t Inode(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

ProcessResult Publish(const TempDir& dir, std::vector<std::string> options)
{
    std::vector<std::string> argv{BuiltProgram("Tools/publish/publish"), dir / "game", dir / "release"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv);
}

class PublishTest : public ::testing::Test {
protected:
    PublishTest()
    {
        files = {
            {"game.sh", "#!/bin/sh\n"}, {"data/maps/a map.bin", std::string(250000, 'm')}, {"data/empty", ""},
            {"optional/music/x.ogg", "music"}, {"settings.cfg", "cfg"}, {"updater", "updater binary"},
        };
        for (const auto& [path, content] : files)
            WriteTextFile(dir / ("game/" + path), content);
    }

    TempDir dir;
    std::map<std::string, std::string> files;
};

TEST_F(PublishTest, EveryFileBecomesAnObjectAndAnEntry)
{
    const ProcessResult result = Publish(dir, {"--other", "optional/*", "--once", "*.cfg", "--self", "updater", "--timestamp", "41D0000000000001"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir / "release/files.xml").c_str()));
    pugi::xml_node node = document.document_element().first_child();
    EXPECT_STREQ(node.attribute("timestamp").value(), "41D0000000000001");
    node = node.next_sibling();
    ASSERT_STREQ(node.name(), "self");
    EXPECT_STREQ(node.attribute("path").value(), "updater");

    std::map<std::string, pugi::xml_node> entries;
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
        EXPECT_EQ(object.substr(0, 4), "BZh9");
        EXPECT_EQ(Decompress(object, content.size()), content);
        EXPECT_EQ(ParseSize(entry.attribute("size").value()), static_cast<int64_t>(object.size()));
        Md5Digest hash{};
        ASSERT_TRUE(HashFromText(entry.attribute("hash").value(), hash));
        EXPECT_EQ(hash, DigestOf(content));
        EXPECT_EQ(Sha256FromText(entry.attribute("sha256").value()), Sha256Of(content)) << "listed without --sign too";
        EXPECT_EQ(BytesFromText(entry.attribute("bytes").value()), content.size()) << "listed without --sign too";
        const std::string expectedName = path == "updater" ? "self" : path.starts_with("optional/") ? "file" : "critical";
        EXPECT_EQ(entry.name(), expectedName);
        EXPECT_EQ(static_cast<bool>(entry.attribute("once")), path == "settings.cfg");
    }
}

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
    EXPECT_NE(Inode(dir / "release/settings.cfg.bz2"), changed);
    EXPECT_EQ(Decompress(ReadTextFile(dir / "release/settings.cfg.bz2"), 100), "cfg, edited");
}

TEST_F(PublishTest, DefaultTimestampIsNowAsTheBitsOfADouble)
{
    ASSERT_EQ(Publish(dir, {}).exitCode, 0);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir / "release/files.xml").c_str()));
    const std::string text = document.document_element().first_child().attribute("timestamp").value();
    ASSERT_EQ(text.size(), 16u);
    const double seconds = std::bit_cast<double>(ParseTimestamp(text));
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LT(std::fabs(now - seconds), 3600.0);
}

TEST_F(PublishTest, RefusesWhatItCannotPublish)
{
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    const std::vector<std::string> cases[] = {
        {"--self", "no-such-file"},
        {"--timestamp", "xyz"},
        {"--timestamp", "1FFFFFFFFFFFFFFFF"},
        {"--bogus"},
        {"--expires", "3"},
        {"--sign", dir / "no-such-key.pem"},
        {"--sign", dir / "game/game.sh"},
        {"--sign", dir / "keys/release-key.pem", "--expires", "-1"},
    };
    for (const auto& options : cases) {
        const ProcessResult result = Publish(dir, options);
        EXPECT_EQ(result.exitCode, 1) << options[0];
        EXPECT_NE(result.errors.find("publish: "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "release/files.xml"));
    }
    const ProcessResult missing = RunProgram({BuiltProgram("Tools/publish/publish"), dir / "nothing", dir / "release"});
    EXPECT_EQ(missing.exitCode, 1);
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
    EXPECT_STREQ(release.attribute("product").value(), "Tervala: Winter & Spring");
    EXPECT_LT(list.find(" product=\""), list.find("<!-- signature ed25519 "));
    const auto elements = [](const pugi::xml_document& d) {
        return std::distance(d.document_element().children().begin(), d.document_element().children().end());
    };
    pugi::xml_document before;
    ASSERT_TRUE(before.load_string(without.c_str()));
    EXPECT_EQ(elements(document), elements(before)) << "no element is added";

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
        EXPECT_EQ(ReadTextFile(dir / "release/files.xml"), list) << "the release is left as it was";
    }
}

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
        std::filesystem::remove(dir / ("game/" + c.name));
    }
    EXPECT_EQ(Publish(dir, {}).exitCode, 0) << "the other names are fine";
}

// The news page and every picture it names go into the release; a picture the updater would
// not show stops the publish before anything is written.
TEST_F(PublishTest, NewsCopiesThePageAndItsPicturesAndRefusesWhatTheUpdaterWouldNotShow)
{
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
    WriteTextFile(dir / "news/pics/moon.png", png);
    WriteTextFile(dir / "news/a photo.JPG", "\xFF\xD8\xFF\xE0 photo");
    WriteTextFile(dir / "news/notes.png", "not a picture");
    WriteTextFile(dir / "news/files.xml", png);
    WriteTextFile(dir / "news/big.png", png + std::string(1024 * 1024, 'x'));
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
        std::filesystem::remove_all(dir / "release");
        const std::string page = "<h1>Patch</h1><p>Notes</p><img src=\"" + c.source + "\">";
        WriteTextFile(dir / "news/news.html", page);
        const ProcessResult result = Publish(dir, {"--news", dir / "news"});
        EXPECT_EQ(result.exitCode, c.accepted ? 0 : 1) << c.source << result.errors;
        EXPECT_EQ(std::filesystem::exists(dir / "release/files.xml"), c.accepted) << c.source;
        if (c.accepted) {
            EXPECT_EQ(ReadTextFile(dir / "release/news.html"), page);
            EXPECT_EQ(ReadTextFile(dir / ("release/" + c.source)), ReadTextFile(dir / ("news/" + c.source)));
        } else {
            EXPECT_NE(result.errors.find("cannot publish the news picture \"" + c.source + "\""), std::string::npos) << result.errors;
            EXPECT_FALSE(std::filesystem::exists(dir / "release/news.html")) << c.source;
        }
    }
    std::filesystem::remove(dir / "news/news.html");
    EXPECT_EQ(Publish(dir, {"--news", dir / "news"}).exitCode, 1) << "no page";
}

} // namespace
