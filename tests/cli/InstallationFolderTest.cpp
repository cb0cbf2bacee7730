// updater-cli acts in its own folder and nowhere else: started from another folder, and
// with symbolic links, a FIFO and a device planted in the installation.
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class InstallationFolderTest : public ::testing::Test {
protected:
    InstallationFolderTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/top.txt", "top\n");
        WriteTextFile(dir / "game/data/good.txt", "the studio's file\n");
        WriteTextFile(dir / "game/data/sub/deep.txt", "a deeper file\n");
        PublishRelease(dir / "game", dir / "release");
        fs::create_directories(dir / "install");
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    ProcessResult Run(const std::vector<std::string>& extra = {}, const std::string& workingDir = std::string())
    {
        std::vector<std::string> args = {"--server", server->Url(), "--game", "game.sh"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunUpdaterCli(dir / "install", args, workingDir);
    }

    void ExpectInstalled(const std::string& path)
    {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / ("install/" + path)))) << path;
        EXPECT_EQ(ReadTextFile(dir / ("install/" + path)), ReadTextFile(dir / ("game/" + path))) << path;
    }

    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
};

} // namespace

// Started from a folder that looks like an installation, the updater installs into its own
// and leaves the caller's files as they were.
TEST_F(InstallationFolderTest, StartedFromAnotherFolderActsOnlyInItsOwn)
{
    WriteTextFile(dir / "caller/data/good.txt", "the caller's own\n");
    WriteTextFile(dir / "caller/top.txt", "mine\n");
    const ProcessResult run = Run({}, dir / "caller");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    for (const char* path : {"game.sh", "top.txt", "data/good.txt", "data/sub/deep.txt"})
        ExpectInstalled(path);
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
    EXPECT_EQ(FilesUnder(dir / "caller"), (std::vector<std::string>{"data/good.txt", "top.txt"}));
    EXPECT_EQ(ReadTextFile(dir / "caller/data/good.txt"), "the caller's own\n");
    EXPECT_EQ(ReadTextFile(dir / "caller/top.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(dir / "caller/.updater.lock"));

    // A full check from there repairs the installation, not the caller's copy.
    WriteTextFile(dir / "install/data/good.txt", "damaged\n");
    const ProcessResult full = Run({"--full"}, dir / "caller");
    EXPECT_EQ(full.exitCode, 0) << full.output << full.errors;
    ExpectInstalled("data/good.txt");
    EXPECT_EQ(ReadTextFile(dir / "caller/data/good.txt"), "the caller's own\n");
}

// A folder of the installation that is a link to one outside: its entries are reported
// like invalid paths and skipped, so nothing is read or written through it.
TEST_F(InstallationFolderTest, EntriesBehindAFolderLinkAreReportedAndSkipped)
{
    for (const std::string linked : {"data", "data/sub"}) {
        SCOPED_TRACE(linked);
        fs::remove_all(dir / "install");
        fs::remove_all(dir / "outside");
        WriteTextFile(dir / "outside/good.txt", "outside\n");
        WriteTextFile(dir / "outside/deep.txt", "outside\n");
        fs::create_directories(fs::path(dir / ("install/" + linked)).parent_path());
        fs::create_directory_symlink(dir / "outside", dir / ("install/" + linked));
        const std::vector<std::string> skipped =
            linked == "data" ? std::vector<std::string>{"data/good.txt", "data/sub/deep.txt"} : std::vector<std::string>{"data/sub/deep.txt"};

        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--full"}}) {
            const ProcessResult run = Run(extra);
            EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
            for (const std::string& path : skipped)
                EXPECT_NE(run.errors.find("Error in XML file!: Invalid path of " + path + "\n"), std::string::npos) << path << run.errors;
            ExpectInstalled("game.sh");
            ExpectInstalled("top.txt");
            if (linked == "data/sub")
                ExpectInstalled("data/good.txt");
            EXPECT_EQ(FilesUnder(dir / "outside"), (std::vector<std::string>{"deep.txt", "good.txt"}));
            EXPECT_EQ(ReadTextFile(dir / "outside/good.txt"), "outside\n");
            EXPECT_EQ(ReadTextFile(dir / "outside/deep.txt"), "outside\n");
        }
    }
}

// Critical files that are a FIFO and a link to /dev/zero: the full check neither blocks on
// the one nor reads the other forever; both are replaced by the published files.
TEST_F(InstallationFolderTest, FifoAndDeviceLinkAreReplacedByTheFullCheck)
{
    ASSERT_EQ(Run().exitCode, 0);
    fs::remove(dir / "install/data/good.txt");
    ASSERT_EQ(mkfifo((dir / "install/data/good.txt").c_str(), 0644), 0);
    fs::remove(dir / "install/top.txt");
    fs::create_symlink("/dev/zero", dir / "install/top.txt");

    const ProcessResult run = Run({"--full"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "");
    ExpectInstalled("data/good.txt");
    ExpectInstalled("top.txt");
}

// data.dat as a link: its target is neither read (a time far in the future would refuse
// every list) nor written; a file of the installation takes the link's place.
TEST_F(InstallationFolderTest, StateFileLinkIsNotFollowed)
{
    const std::string future("\x00\x00\x00\x00\x00\x00\xF0\x7F", 7);
    WriteTextFile(dir / "outside/state", future + "\x7E");
    fs::create_symlink(dir / "outside/state", dir / "install/data.dat");
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    ExpectInstalled("data/good.txt");
    EXPECT_EQ(ReadTextFile(dir / "outside/state"), future + "\x7E");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "install/data.dat")));
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
}

// What a local user may plant at an entry's part name: a FIFO (which would hold the open
// forever), a hard link and a symbolic link to a file outside the installation. Each is
// removed and the entry written to a new file of its own: the run ends at once, installs
// everything, and the file outside keeps its bytes. The large entry's pack is missing, so
// its pack path falls back to the object and opens the part again.
TEST_F(InstallationFolderTest, WhatLiesAtAPartsNameIsReplacedNeverWaitedOnNorWrittenThrough)
{
    std::mt19937 random(29);
    std::string big(10 * 1024 * 1024 + 4096, '\0');
    for (char& c : big)
        c = static_cast<char>(random());
    WriteTextFile(dir / "game/data/big.bin", big);
    PublishRelease(dir / "game", dir / "release");
    fs::remove_all(dir / "release/packs");
    const std::string outside = dir / "outside/secret";
    const std::string secret = "the neighbour's file\n";

    struct Plant {
        const char* name;
        void (*make)(const std::string& outside, const std::string& part);
    };
    const Plant plants[] = {
        {"a FIFO", [](const std::string&, const std::string& part) { ASSERT_EQ(mkfifo(part.c_str(), 0600), 0); }},
        {"a hard link", [](const std::string& outside, const std::string& part) { fs::create_hard_link(outside, part); }},
        {"a symbolic link", [](const std::string& outside, const std::string& part) { fs::create_symlink(outside, part); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        fs::remove_all(dir / "install");
        fs::create_directories(dir / "install/data");
        WriteTextFile(outside, secret);
        for (const char* entry : {"data/good.txt", "data/big.bin"})
            plant.make(outside, dir / (std::string("install/") + entry + ".updater-part"));
        const ProcessResult run = Run();
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
        ExpectInstalled("data/good.txt");
        EXPECT_EQ(ReadTextFile(dir / "install/data/big.bin"), big);
        EXPECT_EQ(ReadTextFile(outside), secret);
        EXPECT_EQ(fs::hard_link_count(outside), 1u);
        for (const char* entry : {"data/good.txt", "data/big.bin"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (std::string("install/") + entry + ".updater-part")))) << entry;
    }
}
