// updater-cli replacing itself through update.bat, against the reference endpoint.
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

class SelfUpdateTest : public ::testing::Test {
protected:
    SelfUpdateTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/data/level.dat", "level one\n");
        fs::create_directories(dir / "install");
        fs::create_directories(dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release");
        // The new updater: the same program carrying other resources, its settings pointing at
        // this server, so that it can run without arguments once the script has started it.
        fs::copy_file(BuiltProgram("updater-cli"), dir / "game/updater-cli");
        const ProcessResult packed = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / "game/updater-cli",
                                                 "--server", server->Url(), "--game", "game.sh"});
        EXPECT_EQ(packed.exitCode, 0) << packed.errors;
        PublishRelease(dir / "game", dir / "release", {"--self", "updater-cli"});
    }

    ProcessResult Run() { return RunUpdaterCli(dir / "install", {"--server", server->Url(), "--game", "game.sh"}); }

    void EditSelfEntry(const std::string& attribute, const std::string& value)
    {
        std::string manifest = ReadTextFile(dir / "release/files.xml");
        const size_t self = manifest.find("<self ");
        const size_t start = manifest.find(attribute + "=\"", self) + attribute.size() + 2;
        manifest.replace(start, manifest.find('"', start) - start, value);
        WriteTextFile(dir / "release/files.xml", manifest);
    }

    // The script ends by deleting itself; the new updater then writes data.dat when its run succeeds.
    bool WaitForNewUpdater()
    {
        for (int i = 0; i < 600; ++i) {
            if (!fs::exists(dir / "install/update.bat") && fs::exists(dir / "install/data.dat"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    TempDir dir;
    std::unique_ptr<ReleaseServer> server;
};

} // namespace

TEST_F(SelfUpdateTest, ReplacesItselfAndTheNewCopyRuns)
{
    const std::string oldDigest = Md5Hex(BuiltProgram("updater-cli"));
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("Downloading updater-cli"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "install/data/level.dat")) << "the old updater installs nothing";

    ASSERT_TRUE(WaitForNewUpdater());
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(dir / "game/updater-cli"));
    EXPECT_NE(Md5Hex(dir / "install/updater-cli"), oldDigest);
    EXPECT_FALSE(fs::exists(dir / "install/updater-cli.new"));
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), "level one\n") << "the new updater ran";
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
}

TEST_F(SelfUpdateTest, MismatchedDownloadIsNeverStarted)
{
    EditSelfEntry("hash", std::string(32, 'a'));
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("updater-cli: Hashes mismatch!"), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("Could not update files"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "install/update.bat"));
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(BuiltProgram("updater-cli")));
    EXPECT_FALSE(fs::exists(dir / "install/data.dat"));
}

TEST_F(SelfUpdateTest, FailedDownloadWritesNoScript)
{
    fs::remove(dir / "release/updater-cli.bz2");
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("BZ_Error: -5: "), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir / "install/update.bat"));
    EXPECT_FALSE(fs::exists(dir / "install/updater-cli.new"));
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(BuiltProgram("updater-cli")));
}

struct UnusableSelf {
    const char* name;
    const char* attribute;
    std::string value; // "%s" stands for the new updater's digest
};

class UnusableSelfEntryTest : public SelfUpdateTest, public ::testing::WithParamInterface<UnusableSelf> {};

TEST_P(UnusableSelfEntryTest, RunGoesOnAsWhenUpToDate)
{
    std::string value = GetParam().value;
    if (const size_t at = value.find("%s"); at != std::string::npos)
        value.replace(at, 2, Md5Hex(dir / "game/updater-cli"));
    EditSelfEntry(GetParam().attribute, value);
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "install/update.bat"));
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(BuiltProgram("updater-cli")));
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), "level one\n");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UnusableSelfEntryTest,
    ::testing::Values(UnusableSelf{"HashLongerThan32Digits", "hash", "%s0"},
                      UnusableSelf{"HashWithBlanks", "hash", " %s"},
                      UnusableSelf{"PathWithDoubleQuote", "path", "updater&quot;-cli"},
                      UnusableSelf{"PathLeavingTheFolder", "path", "..\\updater-cli"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdaterNamedEntryTest, FirstEntryNamedLikeTheUpdaterIsWrittenBesideIt)
{
    TempDir dir;
    WriteTextFile(dir / "game/updater-cli", "#!/bin/sh\necho not the updater\n");
    WriteTextFile(dir / "game/zz.txt", "after it\n");
    PublishRelease(dir / "game", dir / "release");
    fs::create_directories(dir / "install");
    ReleaseServer server(dir / "release");
    const ProcessResult run = RunUpdaterCli(dir / "install", {"--server", server.Url(), "--game", "zz.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(ReadTextFile(dir / "install/updater-cli.new"), "#!/bin/sh\necho not the updater\n");
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(BuiltProgram("updater-cli"))) << "nothing renames it";
    EXPECT_EQ(ReadTextFile(dir / "install/zz.txt"), "after it\n");
}
