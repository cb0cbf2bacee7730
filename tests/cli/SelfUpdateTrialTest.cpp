// A new updater on trial, with real programs: updater-cli hands over to a release's self
// entry that cannot start (or can), and the script puts the previous updater back (or
// gives the new one its name). The trial lasts a few seconds here instead of a minute.
#include "Units/engine/selfupdate/RefusedSelf.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A few seconds, unless SELF_TRIAL_TEST_SECONDS asks for more (bench/self-trial.sh runs the
// table with the usual minute).
const int TrialSeconds = [] {
    const char* text = std::getenv("SELF_TRIAL_TEST_SECONDS");
    return text ? std::max(1, std::atoi(text)) : 3;
}();

// The processes whose program is a file of folder.
int ProgramsRunningIn(const std::string& folder)
{
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().starts_with(folder + "/"))
            ++count;
    }
    return count;
}

// The processes whose program is exactly path.
std::vector<int> ProcessesOf(const std::string& path)
{
    std::vector<int> pids;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == path)
            pids.push_back(std::stoi(entry.path().filename().string()));
    }
    return pids;
}

// The self-update scripts of folder that still run.
int ScriptsRunningIn(const std::string& folder)
{
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        // Read with the system's calls: a process that ends meanwhile fails the read.
        std::string cmdline;
        const int fd = open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            cmdline.append(buffer, static_cast<size_t>(n));
        close(fd);
        if (cmdline.find(folder + "/update.bat") != std::string::npos)
            ++count;
    }
    return count;
}

class SelfUpdateTrialTest : public ::testing::Test {
protected:
    SelfUpdateTrialTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/data/level.dat", "level one\n");
        fs::create_directories(dir / "release");
        fs::create_directories(dir / "install/updater-lib");
        server = std::make_unique<ReleaseServer>(dir / "release");
        // The player's updater, configured as a studio ships it: the script starts it again
        // without arguments.
        fs::copy_file(BuiltProgram("updater-cli"), dir / "install/updater-cli");
        Configure(dir / "install/updater-cli");
        previousDigest = Md5Hex(dir / "install/updater-cli");
    }

    ~SelfUpdateTrialTest() override
    {
        // Nothing started here outlives the test.
        WaitUntil(30000, [&] { return ProgramsRunningIn(dir / "install") == 0; });
    }

    void Configure(const std::string& program)
    {
        const ProcessResult packed = RunProgram({BuiltProgram("Tools/packwright/packwright"), program, "--server", server->Url(),
                                                 "--game", "game.sh"});
        ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    }

    // A release whose self entry is program (a file of its own or a script's text).
    void PublishNewUpdater(const std::string& program)
    {
        fs::remove(dir / "game/updater-cli");
        fs::copy_file(program, dir / "game/updater-cli");
        fs::permissions(dir / "game/updater-cli", fs::perms::owner_all);
        PublishRelease(dir / "game", dir / "release", {"--self", "updater-cli", "--no-packs"});
        newDigest = Md5Hex(dir / "game/updater-cli");
    }

    // The working updater, as the player's desktop entry starts it.
    ProcessResult Start() { return RunProgram({dir / "install/updater-cli"}, dir / "install"); }

    // The installation holds one updater and nothing of a switch.
    void ExpectSettled()
    {
        for (const char* leftover : {"updater-cli.new", "update.bat", ".updater;self-update", ".updater;self-healthy"})
            EXPECT_FALSE(fs::exists(dir / ("install/" + std::string(leftover)))) << leftover;
    }

    std::string RefusedSelfFile() { return RefusedSelfPath(fs::canonical(dir / "install").string() + "/"); }

    // The previous updater ran again: it installed the game and recorded the release.
    bool PreviousUpdaterRan()
    {
        return fs::exists(dir / "install/data.dat") && !fs::exists(dir / "install/.updater;self-update") &&
               ProgramsRunningIn(dir / "install") == 0 && ScriptsRunningIn(dir / "install") == 0;
    }

    TempFolder dir;
    EnvironmentOverride state{"XDG_STATE_HOME", dir / "state"};
    EnvironmentOverride trial{"TERVALA_UPDATER_TRIAL_SECONDS", std::to_string(TrialSeconds)};
    std::unique_ptr<ReleaseServer> server;
    std::string previousDigest;
    std::string newDigest;
};

struct BrokenBuild {
    const char* name;
    const char* program; // a built program, or a script's text
};

class BrokenNewUpdaterTest : public SelfUpdateTrialTest, public ::testing::WithParamInterface<BrokenBuild> {};

TEST_P(BrokenNewUpdaterTest, PreviousUpdaterIsBackByItselfAndRefusesThatBuild)
{
    const std::string program = GetParam().program;
    if (program.starts_with("#!")) {
        WriteTextFile(dir / "broken", program);
        PublishNewUpdater(dir / "broken");
    } else {
        PublishNewUpdater(BuiltProgram(program));
    }
    const ProcessResult handedOver = Start();
    EXPECT_EQ(handedOver.exitCode, 0) << handedOver.output << handedOver.errors;
    const Clock::time_point start = Clock::now();
    // Every process of the previous updater's file from now on: the starts it takes.
    std::set<int> starts;
    double backAfter = 0;
    ASSERT_TRUE(WaitUntil((TrialSeconds + 30) * 1000, [&] {
        for (const int pid : ProcessesOf(fs::canonical(dir / "install/updater-cli"))) {
            if (starts.empty())
                backAfter = std::chrono::duration<double>(Clock::now() - start).count();
            starts.insert(pid);
        }
        return PreviousUpdaterRan();
    }));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("new updater: %-18s previous one running after %5.1f s, its run done after %5.1f s, starts: %zu (trial %d s)\n",
                GetParam().name, backAfter, seconds, starts.size(), TrialSeconds);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_LE(backAfter, TrialSeconds + 10);

    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), previousDigest);
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), "level one\n");
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
    ExpectSettled();
    EXPECT_NE(ReadTextFile(RefusedSelfFile()), "");

    // Never again: the run goes on with the game files, and a studio's monitoring sees it.
    const ProcessResult again = Start();
    EXPECT_EQ(again.exitCode, 3) << again.output << again.errors;
    EXPECT_NE(again.errors.find("refused"), std::string::npos) << again.errors;
    EXPECT_EQ(again.output.find("Downloading updater-cli"), std::string::npos) << again.output;
    ExpectSettled();
    EXPECT_EQ(Md5Hex(dir / "install/updater-cli"), previousDigest);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, BrokenNewUpdaterTest,
    ::testing::Values(BrokenBuild{"SegfaultAtStart", "tests/cli/trial-crash"}, BrokenBuild{"ExitThreeAtStart", "#!/bin/sh\nexit 3\n"},
                      BrokenBuild{"LibraryMissing", "tests/cli/trial-needs-library"},
                      BrokenBuild{"HangWithoutWindow", "#!/bin/sh\nexec sleep 600\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same program with other resources: a good new build.
class GoodNewUpdaterTest : public SelfUpdateTrialTest {
protected:
    void PublishGoodUpdater(const std::string& name)
    {
        fs::copy_file(BuiltProgram("updater-cli"), dir / name, fs::copy_options::overwrite_existing);
        Configure(dir / name);
        // Another build: the same program with a resource more, so another digest.
        const ProcessResult packed = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / name, "--website",
                                                 "https://" + name + ".example/"});
        ASSERT_EQ(packed.exitCode, 0) << packed.errors;
        PublishNewUpdater(dir / name);
    }

    // The new copy took the updater's name and has run its update.
    bool NewUpdaterRan()
    {
        return Md5Hex(dir / "install/updater-cli") == newDigest && fs::exists(dir / "install/data.dat") &&
               !fs::exists(dir / "install/.updater;self-update") && ProgramsRunningIn(dir / "install") == 0 &&
               ScriptsRunningIn(dir / "install") == 0;
    }
};

// Twenty self-updates in a row, the machine busy meanwhile, each a good build: none is
// ever put back, at the trial's usual minute as at a tenth of it.
TEST_F(GoodNewUpdaterTest, HealthyNewUpdatersAreNeverPutBack)
{
    const EnvironmentOverride usual{"TERVALA_UPDATER_TRIAL_SECONDS", std::nullopt};
    std::atomic<bool> busy{true};
    std::atomic<unsigned long> load_sink{0};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency() / 4); ++i)
        load.emplace_back([&] {
            unsigned long spin = 0;
            while (busy.load(std::memory_order_relaxed))
                spin = spin * 31 + 7;
            load_sink += spin;
        });
    int rollbacks = 0;
    double slowest = 0;
    constexpr int Updates = 20;
    for (int i = 0; i < Updates; ++i) {
        const EnvironmentOverride trialTime{"TERVALA_UPDATER_TRIAL_SECONDS", i % 2 ? "6" : "60"};
        fs::remove(dir / "install/data.dat");
        PublishGoodUpdater(i % 2 ? "build-b" : "build-a");
        const Clock::time_point start = Clock::now();
        const ProcessResult run = Start();
        ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
        ASSERT_NE(run.output.find("Downloading updater-cli"), std::string::npos) << run.output;
        ASSERT_TRUE(WaitUntil(60000, [&] { return NewUpdaterRan() || PreviousUpdaterRan(); }));
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
        if (!NewUpdaterRan())
            ++rollbacks;
        ExpectSettled();
    }
    busy = false;
    for (std::thread& t : load)
        t.join();
    std::printf("healthy self-updates: %d, put back: %d, slowest switch and run: %.1f s, load: %zu busy threads\n", Updates,
                rollbacks, slowest, load.size());
    EXPECT_EQ(rollbacks, 0);
    EXPECT_FALSE(fs::exists(RefusedSelfFile()));
}

struct KillCase {
    const char* name;
    bool goodBuild;
    int afterStep; // the script's file operations (mv, rm) done before it is killed
};

class KilledSwitchTest : public GoodNewUpdaterTest, public ::testing::WithParamInterface<KillCase> {
protected:
    // mv and rm as the script finds them on PATH: each does its work, counts itself, and
    // kills the script (its caller) with SIGKILL after the chosen one.
    void InstallKiller(int afterStep)
    {
        for (const char* tool : {"mv", "rm"}) {
            WriteTextFile(dir / ("bin/" + std::string(tool)), std::string("#!/bin/sh\n/bin/") + tool +
                                                  " \"$@\"; rc=$?\n"
                                                  "n=$(( $(cat \"$KILL_COUNT\" 2>/dev/null || echo 0) + 1 )); echo $n >\"$KILL_COUNT\"\n"
                                                  "[ \"$n\" = \"$KILL_AFTER\" ] && kill -9 $PPID\nexit $rc\n");
            fs::permissions(dir / ("bin/" + std::string(tool)), fs::perms::owner_all);
        }
        path = std::make_unique<EnvironmentOverride>("PATH", dir / "bin:" + std::string(std::getenv("PATH")));
        count = std::make_unique<EnvironmentOverride>("KILL_COUNT", dir / "kill-count");
        after = std::make_unique<EnvironmentOverride>("KILL_AFTER", std::to_string(afterStep));
    }

    std::unique_ptr<EnvironmentOverride> path, count, after;
};

// Killed after any step of the switch or of the putting back, the installation keeps an
// updater that starts and works, and the next start leaves no step half done.
TEST_P(KilledSwitchTest, NextStartHasAWorkingUpdater)
{
    if (GetParam().goodBuild) {
        PublishGoodUpdater("build-a");
    } else {
        WriteTextFile(dir / "broken", "#!/bin/sh\nexit 3\n");
        PublishNewUpdater(dir / "broken");
    }
    InstallKiller(GetParam().afterStep);
    // No case here hangs: a trial long enough that a busy machine never fails a good build.
    const EnvironmentOverride longTrial{"TERVALA_UPDATER_TRIAL_SECONDS", "30"};
    const ProcessResult handedOver = Start();
    ASSERT_EQ(handedOver.exitCode, 0) << handedOver.output << handedOver.errors;
    // The script is gone (killed, or done); what it started ends by itself. Seen twice, a
    // moment apart: a process caught between its fork and its exec is neither a script nor
    // a program of the folder at the first look.
    const auto quiet = [&] {
        const std::string steps = fs::exists(dir / "kill-count") ? ReadTextFile(dir / "kill-count") : "";
        return ProgramsRunningIn(dir / "install") == 0 && ScriptsRunningIn(dir / "install") == 0 && !steps.empty();
    };
    ASSERT_TRUE(WaitUntil(40000, [&] {
        if (!quiet())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return quiet();
    }));
    const bool killed = std::stoi(ReadTextFile(dir / "kill-count")) >= GetParam().afterStep;
    after.reset();
    // The player starts the updater again, as often as it takes: at most once more for a
    // new switch of its own.
    ProcessResult run = Start();
    if (run.exitCode == 0 && run.output.find("Downloading updater-cli") != std::string::npos) {
        ASSERT_TRUE(WaitUntil(40000, [&] { return NewUpdaterRan() || PreviousUpdaterRan(); }));
        run = Start();
    }
    WaitUntil(40000, [&] { return ProgramsRunningIn(dir / "install") == 0; });
    const std::string now = Md5Hex(dir / "install/updater-cli");
    std::printf("killed after step %d (%s build, %s): next start exits %d with the %s updater\n", GetParam().afterStep,
                GetParam().goodBuild ? "good" : "broken", killed ? "killed" : "ran to its end", run.exitCode,
                now == previousDigest ? "previous" : now == newDigest ? "new" : "unknown");
    if (GetParam().goodBuild) {
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors << ReadTextFile(dir / "kill-count");
        EXPECT_EQ(now, newDigest);
    } else {
        EXPECT_EQ(run.exitCode, 3) << run.output << run.errors;
        EXPECT_EQ(now, previousDigest);
    }
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), "level one\n");
    ExpectSettled();
}

// The script's file operations, in order. A good build: the stale mark removed, the
// journal written, the script's own file removed, the journal marked healthy, the new copy
// renamed into place, the journal removed. A broken one: the same three first, then the
// journal marked failed and the copy removed.
INSTANTIATE_TEST_SUITE_P(
    Steps, KilledSwitchTest,
    ::testing::Values(KillCase{"GoodAfterMarkRemoved", true, 1}, KillCase{"GoodAfterJournal", true, 2},
                      KillCase{"GoodAfterScriptRemoved", true, 3}, KillCase{"GoodAfterHealthyNoted", true, 4},
                      KillCase{"GoodAfterRename", true, 5}, KillCase{"GoodAfterJournalRemoved", true, 6},
                      KillCase{"BrokenAfterMarkRemoved", false, 1}, KillCase{"BrokenAfterJournal", false, 2},
                      KillCase{"BrokenAfterScriptRemoved", false, 3}, KillCase{"BrokenAfterFailureNoted", false, 4},
                      KillCase{"BrokenAfterCopyRemoved", false, 5}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
