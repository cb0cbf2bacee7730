// updater-cli replacing itself through update.bat, against the reference endpoint.
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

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
        // The updater's own entry always comes as its object, never from a pack: the release
        // needs none (and packing a 30 MB program would only slow every test down).
        PublishRelease(dir / "game", dir / "release", {"--self", "updater-cli", "--no-packs"});
    }

    ProcessResult Run(const std::string& workingDir = std::string())
    {
        return RunUpdaterCli(dir / "install", {"--server", server->Url(), "--game", "game.sh"}, workingDir);
    }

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

    TempFolder dir;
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

// Started from another folder holding a program of the same name: the copy, the script and
// the new updater's run all act in the installation; the caller's folder stays as it was.
TEST_F(SelfUpdateTest, StartedFromAnotherFolderReplacesOnlyItsOwnCopy)
{
    WriteTextFile(dir / "caller/updater-cli", "#!/bin/sh\necho the caller's own program\n");
    const ProcessResult run = Run(dir / "caller");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    ASSERT_TRUE(WaitForNewUpdater());
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(dir / "game/updater-cli"));
    EXPECT_FALSE(fs::exists(dir / "install/updater-cli.new"));
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), "level one\n") << "the new updater ran";
    EXPECT_EQ(FilesUnder(dir / "caller"), std::vector<std::string>{"updater-cli"});
    EXPECT_EQ(ReadTextFile(dir / "caller/updater-cli"), "#!/bin/sh\necho the caller's own program\n");
}

TEST_F(SelfUpdateTest, MismatchedDownloadIsNeverStarted)
{
    EditSelfEntry("hash", std::string(32, 'a'));
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("updater-cli: Hashes mismatch!\n"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Tervala: "), std::string::npos) << "no question after the box" << run.errors;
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
    // The server's page stands where the stream should be: it is told as such.
    EXPECT_NE(run.errors.find("BZ_Error: -5: "), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Tervala: "), std::string::npos) << "no question after the box" << run.errors;
    EXPECT_FALSE(fs::exists(dir / "install/update.bat"));
    EXPECT_FALSE(fs::exists(dir / "install/updater-cli.new"));
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(BuiltProgram("updater-cli")));
}

// A self entry with another name: the new name is started, and the old updater goes once
// the new one has shown that it runs.
TEST_F(SelfUpdateTest, SelfEntryWithAnotherNameTakesItsPlace)
{
    EditSelfEntry("path", "launcher-cli");
    fs::copy_file(dir / "release/updater-cli.bz2", dir / "release/launcher-cli.bz2");
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    ASSERT_TRUE(WaitForNewUpdater());
    for (int i = 0; i < 100 && fs::exists(dir / "install/updater-cli"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(dir / "install/updater-cli"));
    EXPECT_EQ(Md5Hex(dir / "install/launcher-cli"), Md5Hex(dir / "game/updater-cli"));
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), "level one\n") << "the new name ran";
}

// The game executable is never the updater's new name, even while no entry names it yet.
TEST_F(SelfUpdateTest, SelfEntryNamingTheGameExecutableIsLeftAlone)
{
    EditSelfEntry("path", "play.sh");
    fs::copy_file(dir / "release/updater-cli.bz2", dir / "release/play.sh.bz2");
    const ProcessResult run = RunUpdaterCli(dir / "install", {"--server", server->Url(), "--game", "play.sh"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_FALSE(fs::exists(dir / "install/update.bat"));
    EXPECT_FALSE(fs::exists(dir / "install/play.sh"));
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
                      UnusableSelf{"PathLeavingTheFolder", "path", "..\\updater-cli"},
                      // Only the running updater itself is ever replaced.
                      UnusableSelf{"PathOfTheScript", "path", "update.bat"},
                      UnusableSelf{"PathOfAnotherEntry", "path", "game.sh"},
                      UnusableSelf{"PathInAMissingFolder", "path", "missing\\updater-cli"}),
    [](const auto& info) { return std::string(info.param.name); });

// Environment variables of `bytes` bytes in all, removed again by the destructor.
class EnvironmentPadding {
public:
    explicit EnvironmentPadding(size_t bytes)
    {
        for (size_t i = 0; bytes > 0; ++i) {
            const size_t n = std::min<size_t>(bytes, 100000);
            FNames.push_back("UPDATER_TEST_PAD" + std::to_string(i));
            setenv(FNames.back().c_str(), std::string(n, 'p').c_str(), 1);
            bytes -= n;
        }
    }
    ~EnvironmentPadding()
    {
        for (const std::string& name : FNames)
            unsetenv(name.c_str());
    }
    EnvironmentPadding(const EnvironmentPadding&) = delete;
    EnvironmentPadding& operator=(const EnvironmentPadding&) = delete;

private:
    std::vector<std::string> FNames;
};

// Whether /bin/true starts with arguments of these lengths and the current environment.
bool Starts(const std::vector<size_t>& argumentLengths)
{
    std::vector<std::string> args;
    for (const size_t n : argumentLengths)
        args.emplace_back(n, 'a');
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return true;
}

// The system refuses to start a program whose arguments and environment together pass a
// limit. An environment just below it for updater-cli's short command line leaves no room
// for the script's long path: the script cannot be started, and the self-update fails.
TEST_F(SelfUpdateTest, ScriptThatCannotBeStartedFailsTheSelfUpdate)
{
    std::string install = dir.Path();
    while (install.size() < 3000)
        install += "/" + std::string(200, 'd');
    fs::create_directories(install);
    fs::copy_file(BuiltProgram("updater-cli"), install + "/updater-cli");
    const std::vector<std::string> command = {"./updater-cli", "--server", server->Url(), "--game", "game.sh"};
    std::vector<size_t> cliShape;
    for (const std::string& arg : command)
        cliShape.push_back(arg.size());
    const std::vector<size_t> scriptShape = {7, install.size() + 11};

    size_t fits = 0;
    size_t fails = size_t{64} << 20;
    while (fails - fits > 64) {
        const size_t middle = fits + (fails - fits) / 2;
        EnvironmentPadding padding(middle);
        (Starts(cliShape) ? fits : fails) = middle;
    }
    EnvironmentPadding padding(fits - 512);
    if (!Starts(cliShape) || Starts(scriptShape))
        GTEST_SKIP() << "this system's limit on arguments and environment cannot be reached";

    const ProcessResult run = RunProgram(command, install);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.output.find("Could not update files"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(install + "/update.bat"));
    EXPECT_EQ(Md5Hex(install + "/updater-cli"), Md5Hex(BuiltProgram("updater-cli")));
}

// updater-cli installed beside the window's updater never takes the window's self entry
// for its own.
TEST_F(SelfUpdateTest, SelfEntryOfAnotherProgramBesideTheUpdaterIsLeftAlone)
{
    EditSelfEntry("path", "updater");
    fs::copy_file(dir / "release/updater-cli.bz2", dir / "release/updater.bz2");
    WriteTextFile(dir / "install/updater", "the window's updater\n");
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "install/update.bat"));
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), Md5Hex(BuiltProgram("updater-cli")));
    EXPECT_EQ(ReadTextFile(dir / "install/updater"), "the window's updater\n");
}

// The updater hashes its own file by its real path, whatever characters its folder holds.
TEST_F(SelfUpdateTest, UpToDateUpdaterInAFolderWithABackslashStays)
{
    EditSelfEntry("hash", Md5Hex(BuiltProgram("updater-cli")));
    const std::string install = dir / "in\\stall";
    fs::create_directories(install);
    const ProcessResult run = RunUpdaterCli(install, {"--server", server->Url(), "--game", "game.sh"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(install + "/update.bat"));
    EXPECT_EQ(ReadTextFile(install + "/data/level.dat"), "level one\n");
}

TEST(UpdaterNamedEntryTest, FirstEntryNamedLikeTheUpdaterIsWrittenBesideIt)
{
    TempFolder dir;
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
