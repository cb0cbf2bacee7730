// Pre-download end to end: a list names the next release and when it goes live; updater-cli
// stages what the next release changes while the installed one stays as it is, and at
// go-live (the next list published as files.xml, or the time passed by the server's Date)
// moves it in without fetching an object. A switch cut short is finished by the next run,
// online or not; a next list that fails its checks stages nothing.
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"

#include "tests/support/EnvironmentOverride.h"
#include "tests/support/ReleaseKey.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr const char* CurrentTime = "41D0000000000010";
constexpr const char* NextTime = "41D0000000000020";
const std::string Staging = "updater;staging";
const char* const NotSigned = "Tervala: The update list is not signed by the publisher.";

std::string Publish() { return BuiltProgram("Tools/publish/publish"); }

std::string UnsignedPart(const std::string& list)
{
    return list.substr(0, list.find("<!-- signature"));
}

// Replaces the value of the release attribute name in a list's unsigned part.
std::string WithAttribute(std::string list, const std::string& name, const std::string& value)
{
    const size_t at = list.find(" " + name + "=\"") + name.size() + 3;
    list.replace(at, list.find('"', at) - at, value);
    return list;
}

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Removes every object and pack of a release folder, keeping its lists: a run that needs one
// cannot complete.
void RemoveObjects(const std::string& folder)
{
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().filename() != "files.xml" && it->path().parent_path().filename() != "lists")
            fs::remove(it->path());
}

enum class Moment { BeforeGoLive, GoLiveByList, GoLiveByDate, KilledMidSwitch, NextListNotSigned };

struct Case {
    const char* name;
    Moment moment;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PreDownloadTest : public ::testing::TestWithParam<Case> {
public:
    PreDownloadTest()
    {
        for (const char* keys : {"keys", "other-keys"})
            EXPECT_EQ(RunProgram({Publish(), "--keygen", dir / keys}).exitCode, 0);
        WriteTextFile(dir / "current/a.txt", "current\n");
        WriteTextFile(dir / "current/game.sh", "#!/bin/sh\n");
        WriteTextFile(dir / "current/data/level.dat", Noise(300000, 1));
        WriteTextFile(dir / "next/a.txt", "next\n");
        WriteTextFile(dir / "next/game.sh", "#!/bin/sh\n");
        WriteTextFile(dir / "next/data/level.dat", Noise(400000, 2));
        fs::create_directories(dir / "install");
        fs::copy_file(BuiltProgram("updater-cli"), dir / "install/updater-cli");
        const ProcessResult trusted = RunProgram(
            {BuiltProgram("Tools/packwright/packwright"), dir / "install/updater-cli", "--trust", dir / "keys/release-key.pub"});
        EXPECT_EQ(trusted.exitCode, 0) << trusted.errors;
    }

    void Tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), Publish());
        args.insert(args.end(), {"--sign", dir / "keys/release-key.pem"});
        const ProcessResult published = RunProgram(args);
        ASSERT_EQ(published.exitCode, 0) << published.output << published.errors;
    }

    ProcessResult Update(const std::string& url)
    {
        return RunUpdaterCli(dir / "install", {"--server", url, "--game", "game.sh", "--retry-for", "1"});
    }

    // The installation's game files (a.txt and the level), as one text.
    std::string Installed()
    {
        return ReadTextFile(dir / "install/a.txt") + Md5Hex(dir / "install/data/level.dat");
    }
    std::string Release(const std::string& game)
    {
        return ReadTextFile(dir / (game + "/a.txt")) + Md5Hex(dir / (game + "/data/level.dat"));
    }

    std::string NextList() { return dir / ("release/next/" + std::string(NextTime) + "/files.xml"); }

    TempFolder dir;
    const EnvironmentOverride state{"XDG_STATE_HOME", dir / "state"};
};

TEST_P(PreDownloadTest, InstalledReleaseAndFiles)
{
    const Moment moment = GetParam().moment;
    Tool({dir / "current", dir / "release", "--timestamp", CurrentTime});
    Tool({dir / "next", dir / "release", "--next", std::to_string(Now() + 86400), "--timestamp", NextTime});
    if (moment == Moment::NextListNotSigned) {
        // The next list signed with another key, its pointer following it.
        const std::string resigned = SignedWith(dir / "other-keys/release-key.pem", UnsignedPart(ReadTextFile(NextList())));
        WriteTextFile(NextList(), resigned);
        const std::string main = WithAttribute(UnsignedPart(ReadTextFile(dir / "release/files.xml")), "next_sha256",
            Sha256Text(Sha256Of(resigned)));
        WriteTextFile(dir / "release/files.xml", SignedWith(dir / "keys/release-key.pem", main));
    }
    std::optional<ReleaseServer> server(std::in_place, dir / "release");
    const ProcessResult staged = Update(server->Url());
    ASSERT_EQ(staged.exitCode, 0) << staged.errors;
    // Before go-live the current release is installed whole and untouched; START starts it.
    EXPECT_EQ(Installed(), Release("current"));
    if (moment == Moment::NextListNotSigned) {
        EXPECT_NE(staged.errors.find(NotSigned), std::string::npos) << staged.errors;
        EXPECT_FALSE(fs::exists(dir / ("install/" + Staging)));
        EXPECT_EQ(staged.output.substr(staged.output.rfind("You may start")), "You may start the game\n");
        return;
    }
    EXPECT_EQ(staged.errors, "");
    EXPECT_NE(staged.output.find("Next update ready: 400 kB downloaded\n"), std::string::npos) << staged.output;
    // Only what the next release changes is staged: the game.sh it shares is not.
    EXPECT_EQ(FilesUnder(dir / ("install/" + Staging)), (std::vector<std::string>{"files/a.txt", "files/data/level.dat"}));

    const std::string nextFolder = dir / ("release/next/" + std::string(NextTime));
    switch (moment) {
    case Moment::BeforeGoLive: {
        // A second run before go-live fetches nothing more and stages the same bytes.
        RemoveObjects(nextFolder);
        const ProcessResult again = Update(server->Url());
        EXPECT_EQ(again.exitCode, 0) << again.errors;
        EXPECT_EQ(again.errors, "");
        EXPECT_NE(again.output.find("Next update ready: 400 kB downloaded\n"), std::string::npos) << again.output;
        EXPECT_EQ(Installed(), Release("current"));
        return;
    }
    case Moment::GoLiveByList:
        Tool({dir / "next", dir / "release", "--timestamp", NextTime});
        RemoveObjects(dir / "release");
        break;
    case Moment::GoLiveByDate: {
        // The time has come by the server's clock: the list still names the current
        // release, and its pointer to the next.
        const std::string main = WithAttribute(UnsignedPart(ReadTextFile(dir / "release/files.xml")), "live", std::to_string(Now() - 60));
        WriteTextFile(dir / "release/files.xml", SignedWith(dir / "keys/release-key.pem", main));
        RemoveObjects(nextFolder);
        break;
    }
    case Moment::KilledMidSwitch: {
        // Cut short after the journal and the first move; the next start is offline.
        WriteTextFile(dir / ("install/" + Staging + "/switch"), "a.txt\ndata/level.dat\n");
        fs::rename(dir / ("install/" + Staging + "/files/a.txt"), dir / "install/a.txt");
        server.reset();
        const ClosedPort offline;
        const ProcessResult run = Update(offline.Url());
        EXPECT_EQ(run.exitCode, 1) << "the list cannot be fetched";
        EXPECT_EQ(Installed(), Release("next"));
        EXPECT_FALSE(fs::exists(dir / ("install/" + Staging)));
        return;
    }
    case Moment::NextListNotSigned:
        break;
    }
    const ProcessResult live = Update(server->Url());
    EXPECT_EQ(live.exitCode, 0) << live.output << live.errors;
    EXPECT_EQ(live.errors, "");
    EXPECT_TRUE(live.output.ends_with("You may start the game\n")) << live.output;
    EXPECT_EQ(Installed(), Release("next"));
    EXPECT_EQ(ReadTextFile(dir / "install/game.sh"), "#!/bin/sh\n");
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(moment == Moment::GoLiveByDate ? nextFolder : dir / "release"));
    EXPECT_FALSE(fs::exists(dir / ("install/" + Staging)));
}

INSTANTIATE_TEST_SUITE_P(Moments, PreDownloadTest,
    ::testing::Values(Case{"BeforeGoLive", Moment::BeforeGoLive}, Case{"GoLiveByList", Moment::GoLiveByList},
        Case{"GoLiveByDate", Moment::GoLiveByDate}, Case{"KilledMidSwitch", Moment::KilledMidSwitch},
        Case{"NextListNotSigned", Moment::NextListNotSigned}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A large file (its object above 10 MiB) the next release changes in a few bytes is staged from its pack: the chunks
// the installed file holds are taken from it, and only the changed ones fetched.
TEST(PreDownloadPatchTest, StagesOnlyTheChunksTheInstalledFileLacks)
{
    TempFolder dir;
    const EnvironmentOverride state("XDG_STATE_HOME", dir / "state");
    const std::string level = Noise(14 * 1000 * 1000, 3);
    std::string changed = level;
    changed.replace(5000000, 8, "CHANGED!");
    WriteTextFile(dir / "current/game.sh", "#!/bin/sh\n");
    WriteTextFile(dir / "current/data/level.dat", level);
    WriteTextFile(dir / "next/game.sh", "#!/bin/sh\n");
    WriteTextFile(dir / "next/data/level.dat", changed);
    PublishRelease(dir / "current", dir / "release", {"--timestamp", CurrentTime});
    PublishRelease(dir / "next", dir / "release", {"--next", std::to_string(Now() + 86400), "--timestamp", NextTime});
    ReleaseServer server(dir / "release");
    fs::create_directories(dir / "install");
    const ProcessResult run = RunUpdaterCli(dir / "install", {"--server", server.Url(), "--game", "game.sh", "--jobs", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ReadTextFile(dir / ("install/" + Staging + "/files/data/level.dat")), changed);
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), level);
    // The staging's amount line ends with what it fetched, in whole MB: a chunk or two, not 14.
    const size_t patching = run.output.rfind("Patching data/level.dat");
    ASSERT_NE(patching, std::string::npos) << run.output;
    const std::string staging = run.output.substr(patching);
    const size_t of = staging.rfind(" of ");
    ASSERT_NE(of, std::string::npos) << staging;
    const std::string total = staging.substr(of + 4, staging.find(" (", of) - of - 4);
    EXPECT_TRUE(total.ends_with(" MB")) << total;
    EXPECT_LE(std::stod(total), 1) << total;
}

} // namespace
