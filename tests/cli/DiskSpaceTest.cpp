// updater-cli on a small file system of its own (a tmpfs in a private mount namespace):
// a run that would not fit writes nothing and fails, one that fits installs, and a disk
// that fills up anyway (here: out of inodes, which the free space does not show) ends with
// the system's error and every file whole, as before.
#include "Units/engine/run/DownloaderThreadSpace.h"
#include "Units/engine/texts/AmountText.h"

#include "tests/support/SmallFileSystem.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Copies the installation in, runs updater-cli there, and copies what it left out to "$2"
// (the tmpfs goes with the namespace). "$3": the server; "$4": inodes the run may add, or
// "" for tmpfs's default; "$5": where the installation comes from.
const char* const RunThere = R"(
cp -a "$5/." "$1/" || exit 98
if [ -n "$4" ]; then mount -o remount,nr_inodes=$(($(find "$1" | wc -l) + $4)) "$1" || exit 97; fi
cd "$1" && ./updater-cli --server "$3" --game game.sh --jobs 1
code=$?
mkdir -p "$2" && cp -a "$1/." "$2/"
exit $code
)";

class DiskSpaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SmallFileSystemsWork())
            GTEST_SKIP() << "this machine does not let a test mount a tmpfs of its own (unshare -rm)";
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/data/big.bin", Noise(12000000, 1));
        for (int i = 0; i < 8; ++i)
            WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(200000, i));
        PublishRelease(dir / "game", dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release");
        fs::create_directories(dir / "install");
        fs::copy_file(BuiltProgram("updater-cli"), dir / "install/updater-cli");
    }

    // A run on a tmpfs that holds the installation and `free` bytes more.
    ProcessResult RunWithFree(uint64_t free, const std::string& inodes = "")
    {
        uint64_t used = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "install"))
            if (entry.is_regular_file())
                used += (entry.file_size() + 4095) / 4096 * 4096;
        return RunOnSmallFileSystem(dir / "fs", used + free, RunThere,
                                    {dir / "after", server->Url(), inodes, dir / "install"});
    }

    uint64_t ReleaseBytes()
    {
        uint64_t bytes = 0;
        for (const std::string& path : FilesUnder(dir / "game"))
            bytes += fs::file_size(dir / ("game/" + path));
        return bytes;
    }

    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
};

TEST_F(DiskSpaceTest, ARunThatWouldNotFitWritesNothing)
{
    const ProcessResult run = RunWithFree(40 << 20);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const std::string prefix = "Tervala: Not enough disk space: the update needs " + Utf16ToUtf8(SizeText(ReleaseBytes())) + ", ";
    const size_t at = run.errors.find(prefix);
    ASSERT_NE(at, std::string::npos) << run.errors;
    // What the file system has left, as the amount line shows it (a few blocks go to the
    // run's lock file).
    const std::string free = run.errors.substr(at + prefix.size(), run.errors.find(" are free.", at) - at - prefix.size());
    EXPECT_TRUE(free.starts_with("41.") || free.starts_with("42.0")) << free;
    EXPECT_TRUE(free.ends_with(" MB")) << free;
    EXPECT_NE(run.output.find("Could not update files"), std::string::npos) << run.output;
    EXPECT_EQ(FilesUnder(dir / "after"), std::vector<std::string>{"updater-cli"});
}

TEST_F(DiskSpaceTest, ARunThatFitsWithTheMarginInstalls)
{
    const ProcessResult run = RunWithFree(ReleaseBytes() + DiskSpaceMargin + (4 << 20));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    for (const std::string& path : FilesUnder(dir / "game"))
        EXPECT_EQ(Md5Hex(dir / ("after/" + path)), Md5Hex(dir / ("game/" + path))) << path;
}

// Another program may take the space the check saw: the run ends with the system's error code,
// and every file is the old one or the new one, whole; no temporary file stays.
TEST_F(DiskSpaceTest, ADiskThatFillsUpAnywayLosesNothing)
{
    ASSERT_EQ(RunUpdaterCli(dir / "install", {"--server", server->Url(), "--game", "game.sh"}).exitCode, 0);
    const std::vector<std::string> installed = FilesUnder(dir / "install");
    for (int i = 0; i < 8; ++i)
        WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(200000, 100 + i));
    for (int i = 0; i < 4; ++i)
        WriteTextFile(dir / ("game/data/new" + std::to_string(i) + ".dat"), Noise(1000, i));
    fs::remove_all(dir / "release");
    PublishRelease(dir / "game", dir / "release");

    const ProcessResult run = RunWithFree(ReleaseBytes() + DiskSpaceMargin + (4 << 20), "2");
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    // Each file that could not be written is told: its error code, then its path.
    EXPECT_NE(run.errors.find(std::to_string(ENOSPC) + ": data/"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Not enough disk space"), std::string::npos) << run.errors;
    for (const std::string& path : FilesUnder(dir / "after")) {
        EXPECT_EQ(path.find(".updater-part"), std::string::npos) << path;
        if (path == "updater-cli" || path == "data.dat")
            continue;
        const std::string md5 = Md5Hex(dir / ("after/" + path));
        EXPECT_TRUE(md5 == Md5Hex(dir / ("game/" + path)) || md5 == Md5Hex(dir / ("install/" + path))) << path;
    }
    EXPECT_EQ(ReadTextFile(dir / "after/data.dat"), ReadTextFile(dir / "install/data.dat")) << "the release is not recorded";
    for (const std::string& path : installed)
        EXPECT_TRUE(fs::exists(dir / ("after/" + path))) << path;
}

} // namespace
