// updater-cli against a published release on every server (a static one included): a large file on its own
// request, the rest in batches; names that need encoding; file modes.
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class UpdaterCliInstallTest : public ::testing::TestWithParam<ServerKind> {
protected:
    UpdaterCliInstallTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/readme.txt", "Read me.\n");
        // Above the limit of a batch entry even compressed: fetched by a request of its own.
        WriteTextFile(dir / "game/data/maps/big.bin", Noise(12000000, 1));
        for (int i = 0; i < 30; ++i)
            WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(static_cast<size_t>(1000 * i), i));
        WriteTextFile(dir / "game/data/sub dir/n\xC3\xBC\x63k #1.txt", "a name to encode\n");
        WriteTextFile(dir / "game/config.ini", "defaults=1\n");
        WriteTextFile(dir / "game/optional/music.ogg", Noise(5000, 99));
        PublishRelease(dir / "game", dir / "release", {"--other", "optional/*", "--once", "config.ini"});
        fs::create_directories(dir / "install");
        server = std::make_unique<ReleaseServer>(dir / "release", GetParam());
    }

    ProcessResult Run(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--server", server->Url(), "--game", "game.sh"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunUpdaterCli(dir / "install", args);
    }

    void ExpectInstalledAsPublished(const std::string& path)
    {
        ASSERT_TRUE(fs::exists(dir / ("install/" + path))) << path;
        EXPECT_EQ(Md5Hex(dir / ("install/" + path)), Md5Hex(dir / ("game/" + path))) << path;
    }

    void ExpectCriticalFilesInstalled()
    {
        for (const std::string& path : FilesUnder(dir / "game"))
            if (path.rfind("optional/", 0) != 0)
                ExpectInstalledAsPublished(path);
    }

    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
};

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_P(UpdaterCliInstallTest, InstallsARelease)
{
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("Downloading data/maps/big.bin"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "");
    ExpectCriticalFilesInstalled();
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
    // The game's critical files, data.dat and the program: nothing else is left behind.
    EXPECT_EQ(FilesUnder(dir / "install").size(), FilesUnder(dir / "game").size() - 1 + 2);
    EXPECT_EQ(ModeOf(dir / "install/game.sh"), 0755u);
    EXPECT_EQ(ModeOf(dir / "install/readme.txt"), 0644u);

    const ProcessResult again = Run();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output;
}

TEST_P(UpdaterCliInstallTest, FullCheckRepairsChangedAndMissingFiles)
{
    ASSERT_EQ(Run().exitCode, 0);
    WriteTextFile(dir / "install/data/part7.dat", "damaged");
    fs::remove(dir / "install/data/maps/big.bin");
    WriteTextFile(dir / "install/config.ini", "mine=1\n");
    chmod((dir / "install/game.sh").c_str(), 0700);
    WriteTextFile(dir / "install/game.sh", "#!/bin/sh\necho cheating\n");

    const ProcessResult full = Run({"--full"});
    EXPECT_EQ(full.exitCode, 0) << full.output << full.errors;
    EXPECT_NE(full.output.find("You may start the game"), std::string::npos) << full.output;
    EXPECT_EQ(ReadTextFile(dir / "install/config.ini"), "mine=1\n") << "a once file is never replaced";
    for (const char* path : {"data/part7.dat", "data/maps/big.bin", "game.sh"})
        ExpectInstalledAsPublished(path);
    EXPECT_EQ(ModeOf(dir / "install/game.sh"), 0700u) << "a replaced file keeps its mode";
}

// Unsigned as signed: a download must match every digest its entry lists, so a list whose
// SHA-256 and MD5 disagree never installs a file the full check would refuse.
TEST_P(UpdaterCliInstallTest, ADownloadWhoseSha256DiffersIsRefusedWithoutASignature)
{
    std::string list = ReadTextFile(dir / "release/files.xml");
    ASSERT_EQ(list.find("<!-- signature"), std::string::npos);
    const size_t digit = list.find("sha256=\"", list.find("path=\"readme.txt\"")) + 8;
    ASSERT_GT(digit, 8u);
    list[digit] = list[digit] == '0' ? '1' : '0';
    WriteTextFile(dir / "release/files.xml", list);

    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("readme.txt: Hashes mismatch!\n"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Tervala: "), std::string::npos) << "no question after the box" << run.errors;
    EXPECT_FALSE(fs::exists(dir / "install/readme.txt"));
    ExpectInstalledAsPublished("data/maps/big.bin");
    ExpectInstalledAsPublished("game.sh");
    for (const std::string& path : FilesUnder(dir / "install"))
        EXPECT_EQ(path.find(".updater-part"), std::string::npos) << path;
}

TEST_P(UpdaterCliInstallTest, ReplacedFileKeepsItsModePlusOwnerReadWrite)
{
    ASSERT_EQ(Run().exitCode, 0);
    const struct {
        const char* path;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"readme.txt", 0000, 0600}, {"data/part3.dat", 0444, 0644}, {"game.sh", 0500, 0700}, {"data/part4.dat", 0640, 0640},
    };
    for (const auto& c : cases) {
        WriteTextFile(dir / ("install/" + std::string(c.path)), "damaged");
        ASSERT_EQ(chmod((dir / ("install/" + std::string(c.path))).c_str(), c.before), 0);
    }
    const ProcessResult full = Run({"--full"});
    EXPECT_EQ(full.exitCode, 0) << full.output << full.errors;
    for (const auto& c : cases) {
        ExpectInstalledAsPublished(c.path);
        EXPECT_EQ(ModeOf(dir / ("install/" + std::string(c.path))), c.after) << c.path;
    }
    const ProcessResult again = Run({"--full"});
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output << again.errors;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Entries no file can be written for are reported once each and skipped; the rest of the
// release installs and the run ends as it would without them.
TEST_P(UpdaterCliInstallTest, EntriesWithInvalidPathsAreSkipped)
{
    const std::vector<std::string> invalid = {
        "", ".", "data\\", "data\\\\part1.dat", "data\\.\\x", "a;b.txt", "tab&#9;name", "data", "saves",
        std::string(256, 'n'), "data\\" + std::string(300, 'n')
    };
    std::string manifest = ReadTextFile(dir / "release/files.xml");
    std::string extra;
    for (const std::string& path : invalid)
        extra += "<critical path=\"" + path + "\" hash=\"0123456789abcdef0123456789abcdef\" size=\"10\"/>";
    manifest.insert(manifest.rfind("</"), extra);
    WriteTextFile(dir / "release/files.xml", manifest);
    fs::create_directories(dir / "install/saves");

    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    for (std::string path : invalid) {
        if (path == "tab&#9;name")
            path = "tab\tname";
        std::replace(path.begin(), path.end(), '\\', '/'); // paths are shown with "/"
        EXPECT_EQ(Count(run.errors, "Error in XML file!: Invalid path of " + path + "\n"), 1u) << path << run.errors;
    }
    EXPECT_EQ(Count(run.errors, "\n"), invalid.size()) << run.errors;
    ExpectCriticalFilesInstalled();
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));

    const ProcessResult again = Run({"--full"});
    EXPECT_EQ(again.exitCode, 0) << again.output << again.errors;
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output;
}

// A server's page where an object should be is shown in the box that tells the failure:
// what it holds of control characters (a title to set, a screen to clear, a C1 escape)
// reaches the terminal as escapes, never raw.
TEST_P(UpdaterCliInstallTest, ControlCharactersFromTheServerArePrintedAsEscapes)
{
    // The large entry's object, its pack gone: the one request that brings the object's bytes.
    fs::remove_all(dir / "release/packs");
    WriteTextFile(dir / "release/data/maps/big.bin.bz2", "\x1b]0;owned\x07\x1b[2Jnot a stream\xc2\x9b\r");
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("\\x1B]0;owned\\x07\\x1B[2Jnot a stream\\u009B"), std::string::npos) << run.errors;
    for (const std::string& printed : {run.output, run.errors})
        for (const char c : printed)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') << static_cast<int>(c) << printed;
    EXPECT_EQ(run.errors.find("\xc2\x9b"), std::string::npos) << run.errors;
}

TEST_P(UpdaterCliInstallTest, SoftCheckFetchesTheOtherFiles)
{
    const ProcessResult run = Run({"--soft"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    ExpectInstalledAsPublished("optional/music.ogg");
    EXPECT_FALSE(fs::exists(dir / "install/readme.txt"));

    WriteTextFile(dir / "install/optional/music.ogg", "changed");
    EXPECT_EQ(Run({"--soft"}).exitCode, 0);
    ExpectInstalledAsPublished("optional/music.ogg");
}

INSTANTIATE_TEST_SUITE_P(Servers, UpdaterCliInstallTest, ::testing::ValuesIn(EndToEndServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });
