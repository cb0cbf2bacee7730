// updater-cli as scripts use it: configured by packwright or flags, run in the
// installation folder, judged by its exit code and its lines; against both servers.
#include "Platform/FolderLock.h"

#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Each test gets a release of its own, served by one kind of server, and an installation folder
// that at first holds nothing but the program. The parameter is the server kind, so every TEST_P
// of this class runs once per kind.
class UpdaterCliTest : public ::testing::TestWithParam<ServerKind> {
protected:
    UpdaterCliTest()
    {
        WriteTextFile(dir / "game/game", "game");
        WriteTextFile(dir / "game/data/level.dat", std::string(100000, 'l'));
        WriteTextFile(dir / "game/optional/extra.txt", "extra");
        PublishRelease(dir / "game", dir / "release", {"--other", "optional/*"});
        server = std::make_unique<ReleaseServer>(dir / "release", GetParam());
        std::filesystem::create_directories(dir / "install");
        std::filesystem::copy_file(BuiltProgram("updater-cli"), cli);
    }

    // Packwright writes the settings into the test's own copy of the program, never into the built
    // one. The address is known only once the server exists, so this can't be done ahead. A failed
    // ASSERT here returns from Configure alone: the calling test goes on with an unconfigured
    // program.
    void Configure(const std::string& url)
    {
        const ProcessResult result = RunProgram({BuiltProgram("Tools/packwright/packwright"), cli, "--server", url, "--game", "game"});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
    }

    // Runs the copy in the installation folder, so settings embedded by Configure take effect.
    // Without Configure, the program has only the flags passed here.
    ProcessResult Cli(std::vector<std::string> args = {})
    {
        // The program's path has to come first, as argv[0]; the flags keep their order behind it.
        // The list is taken by value, so the caller's own is untouched.
        args.insert(args.begin(), cli);
        return RunProgram(args, dir / "install");
    }

    // Declared before the server and cli: cli's initializer needs the folder's path, and members
    // are destroyed in reverse order, so the server goes before the folder it serves.
    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
    const std::string cli = dir / "install/updater-cli";
};

// A plain, case-sensitive search. An empty part is found in every text, so a check that nothing
// was printed has to test for emptiness instead.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One installation goes through four runs, each starting from what the last one left: a first
// install, a run with nothing to do, a repair of a deleted file, then the other files. Reordering
// them changes what the expected lines mean.
TEST_P(UpdaterCliTest, StartUpFullAndSoftRunsWithEmbeddedSettings)
{
    Configure(server->Url());
    const ProcessResult startUp = Cli();
    EXPECT_EQ(startUp.exitCode, 0) << startUp.output << startUp.errors;
    EXPECT_TRUE(Has(startUp.output, "Downloading updates list\n")) << startUp.output;
    EXPECT_TRUE(Has(startUp.output, "Checking files, please wait...\n"));
    EXPECT_TRUE(Has(startUp.output, "You may start the game\n"));
    EXPECT_FALSE(Has(startUp.output, "\r")) << "not a terminal: plain lines";
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), std::string(100000, 'l'));
    EXPECT_TRUE(std::filesystem::exists(dir / "install/data.dat"));

    // Nothing changed since the first run, so the same command now ends with another line: up to
    // date, instead of the one that follows a download.
    const ProcessResult plain = Cli();
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(Has(plain.output, "All files are up to date\n"));

    // The file is deleted, not altered, so finding the right content afterwards proves that --full
    // downloaded it again.
    std::filesystem::remove(dir / "install/game");
    const ProcessResult full = Cli({"--full"});
    EXPECT_EQ(full.exitCode, 0);
    EXPECT_TRUE(Has(full.output, "You may start the game\n"));
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "game");

    const ProcessResult soft = Cli({"--soft"});
    EXPECT_EQ(soft.exitCode, 0);
    EXPECT_EQ(ReadTextFile(dir / "install/optional/extra.txt"), "extra");
}

// Configure is not called, so the address and the game's name can come only from the flags. The
// empty error text also shows that missing embedded settings are no cause for complaint once flags
// supply them.
TEST_P(UpdaterCliTest, FlagsWithoutEmbeddedSettings)
{
    const ProcessResult result = Cli({"--server", server->Url(), "--game", "game"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(result.errors.empty()) << result.errors;
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "game");
}

// The window's language: 0 whatever the locale, or the one updater.ini names.
TEST_P(UpdaterCliTest, SpeaksTheWindowsLanguage)
{
    // The child process inherits this variable. Up to the unsetenv there are only EXPECT checks,
    // which carry on after a failure; an ASSERT there could return early and leave LANG set for
    // the tests that follow in this process.
    setenv("LANG", "ar_EG.UTF-8", 1);
    const ProcessResult english = Cli({"--server", server->Url(), "--game", "game"});
    EXPECT_TRUE(Has(english.output, "You may start the game\n")) << english.output;
    // The first run has installed the release, so this one has nothing to fetch and the line to
    // look for is the Arabic "up to date", not the one about starting the game.
    WriteTextFile(dir / "install/updater.ini", "[updater]\nlanguage=100\n");
    const ProcessResult arabic = Cli({"--server", server->Url(), "--game", "game"});
    unsetenv("LANG");
    EXPECT_EQ(arabic.exitCode, 0) << arabic.errors;
    EXPECT_TRUE(Has(arabic.output, "جميع الملفات محدثة\n"))
        << arabic.output;
}

// Code 1 covers refused settings and a failed update, 2 a list that arrived but could not be read,
// and 0 success, --help included. The list is ruined late in the test, since no step after it
// needs a good release.
TEST_P(UpdaterCliTest, ExitCodes)
{
    const ProcessResult noSettings = Cli();
    EXPECT_EQ(noSettings.exitCode, 1);
    EXPECT_TRUE(Has(noSettings.errors, "Error: No settings. Please use Packwright.exe\n")) << noSettings.errors;

    // Nothing has to listen at this address: the expected error is about its missing final slash,
    // not about a connection.
    const ProcessResult noSlash = Cli({"--server", "http://127.0.0.1:1", "--game", "game"});
    EXPECT_EQ(noSlash.exitCode, 1);
    EXPECT_TRUE(Has(noSlash.errors, "Error: Address is not ending with \"/\"! (Did you use Packwright?)\n")) << noSlash.errors;

    // Gives an address that refuses connections. With --retry-for 0 the run fails at once instead
    // of waiting for the outage to pass.
    const ClosedPort closed;
    const ProcessResult unreachable = Cli({"--server", closed.Url(), "--game", "game", "--retry-for", "0"});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(Has(unreachable.output, "Could not update files\n"));

    // The server delivers this text like any other list, so the download succeeds and it is the
    // parsing that fails: html is opened but body is closed. That is why the code is 2 here and 1
    // for the unreachable server above.
    WriteTextFile(dir / "release/files.xml", "<html>Not Found</body>");
    const ProcessResult aborted = Cli({"--server", server->Url(), "--game", "game"});
    EXPECT_EQ(aborted.exitCode, 2);
    EXPECT_TRUE(Has(aborted.errors, "Error in XML file!: Start-end tags mismatch\n")) << aborted.errors;
    EXPECT_TRUE(Has(aborted.errors, "Error: '0x' is not a valid integer value\n"));
    // Aborted, not ended: the status stays as the list's request left it.
    EXPECT_FALSE(Has(aborted.output, "Could not update files\n")) << aborted.output;

    // Two modes at once and an unknown flag are both refused. None of these three runs has
    // settings, so the 0 also shows that --help doesn't ask for any.
    EXPECT_EQ(Cli({"--full", "--soft"}).exitCode, 1);
    EXPECT_EQ(Cli({"--bogus"}).exitCode, 1);
    EXPECT_EQ(Cli({"--help"}).exitCode, 0);
}

// One updater per installation: the lock is the player's own file in the folder; a lock
// that anybody able to read the folder can take on the folder itself keeps nobody out.
TEST(UpdaterCliLockTest, OneUpdaterPerFolder)
{
    TempFolder dir;
    WriteTextFile(dir / "game/game", "game");
    PublishRelease(dir / "game", dir / "release");
    const ReleaseServer server(dir / "release");
    std::filesystem::create_directories(dir / "install");
    const std::vector<std::string> args{"--server", server.Url(), "--game", "game"};
    {
        // Held only to the end of this block. The lock must be released before the second half of
        // the test, where the same folder has to be free for a run that succeeds.
        const FolderLock running(dir / "install");
        const ProcessResult second = RunUpdaterCli(dir / "install", args);
        EXPECT_EQ(second.exitCode, 1);
        // The two streams are joined because the test doesn't care which of them carries the
        // message.
        EXPECT_TRUE(Has(second.output + second.errors, "Another updater is running in this folder.")) << second.output << second.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "install/game"));
    }
    // Opening for reading is enough to take a flock, which is how a user without write access
    // could hold one on the folder.
    const int folder = open((dir / "install").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // LOCK_NB makes a lock that can't be had fail at once, so the test stops here rather than
    // hang.
    ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    const ProcessResult run = RunUpdaterCli(dir / "install", args);
    // Closing the descriptor drops the lock, so it must come after the run: the updater has to
    // succeed while the folder itself is locked.
    close(folder);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "game");
}

// Requests speak http and https only: an address of another scheme (here a release on the
// local disk) is not read, and nothing is installed from it.
TEST(UpdaterCliSchemeTest, OnlyHttpAndHttpsAreFetched)
{
    TempFolder dir;
    WriteTextFile(dir / "game/game", "game");
    PublishRelease(dir / "game", dir / "release");
    std::filesystem::create_directories(dir / "install");
    // The slash operator binds tighter than the plus, so the folder's path is built first and the
    // scheme put in front of it. Both addresses end with "/", which gets them past the check of
    // the address's ending and on to the refusal of the scheme.
    for (const std::string& address : {"file://" + dir / "release/", std::string("dict://127.0.0.1:1/")}) {
        const ProcessResult run = RunUpdaterCli(dir / "install", {"--server", address, "--game", "game"});
        EXPECT_EQ(run.exitCode, 1) << address << run.output << run.errors;
        EXPECT_TRUE(Has(run.output, "Could not update files\n")) << run.output;
        EXPECT_TRUE(Has(run.errors, "not supported or disabled")) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "install/game")) << address;
        EXPECT_FALSE(std::filesystem::exists(dir / "install/data.dat")) << address;
    }
}

// --retry-for SECONDS: how long the requests ride out an outage (the server's fault router
// makes one that ends, or one that does not). The exit codes stay; the one box of a failed
// run is printed with the product's name, its details in parentheses.
struct OutageCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    const char* fault;     // for tests/engine/data/fault-router.php, on the list's requests
    // How many requests get the fault: 2 is an outage that ends, 99 one that outlasts the run.
    int times;
    std::vector<std::string> args;
    int exitCode;
    const char* errorsHave; // empty: no message
    const char* outputHas;
};

class UpdaterCliOutageTest : public ::testing::TestWithParam<OutageCase> {};

// The server runs the fault router, which is told through its environment where the real router
// is, which fault to make, how often, and for which addresses. The pattern matches only those
// ending in files.xml, so the remaining downloads are undisturbed. PHP keeps no variables between
// requests, so the count of faults lives in a file, new for each case because the folder is.
TEST_P(UpdaterCliOutageTest, RidesOutForTheTimeAsked)
{
    const OutageCase& c = GetParam();
    TempFolder dir;
    WriteTextFile(dir / "game/game", "game");
    PublishRelease(dir / "game", dir / "release");
    std::filesystem::create_directories(dir / "install");
    const std::string source = PROJECT_SOURCE_DIR;
    const ReleaseServer server(dir / "release", source + "/tests/engine/data/fault-router.php",
                               {"UPDATER_ROUTER=" + source + "/Server/router.php", std::string("UPDATER_FAULT=") + c.fault,
                                "UPDATER_FAULT_TIMES=" + std::to_string(c.times), "UPDATER_FAULT_STATE=" + dir / "fault-count",
                                "UPDATER_FAULT_MATCH=#files\\.xml$#"});
    std::vector<std::string> args = {"--server", server.Url(), "--game", "game"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = RunUpdaterCli(dir / "install", args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    // An empty expectation means that nothing at all may be printed. It needs its own branch,
    // because Has finds an empty text in any output.
    if (c.errorsHave[0] == '\0')
        EXPECT_TRUE(run.errors.empty()) << run.errors;
    else
        EXPECT_TRUE(Has(run.errors, c.errorsHave)) << run.errors;
    EXPECT_TRUE(Has(run.output, c.outputHas)) << run.output;
    // This is the complaint a broken list causes in the ExitCodes test. Its absence shows that a
    // failed or cut answer was not read as a list.
    EXPECT_FALSE(Has(run.errors, "is not a valid integer value")) << run.errors;
}

// In NoRetries the server fails only once, so a second request would succeed: exit code 1 proves
// that none was made. ListNotFound passes no flags and so runs with the default time. The text
// expected in ListCut stops at the opening parenthesis, leaving the details after it open.
INSTANTIATE_TEST_SUITE_P(
    Outages, UpdaterCliOutageTest,
    ::testing::Values(
        OutageCase{"EndsWithinTheTime", "status503", 2, {"--retry-for", "30"}, 0, "", "Connection problem, retrying in 1 s...\n"},
        OutageCase{"OutlastsTheTime", "status503", 99, {"--retry-for", "2"}, 1,
                   "Tervala: Could not download the update list: the server answered 503 (Service Unavailable). Check your "
                   "internet connection and run the updater again.",
                   "Could not update files\n"},
        OutageCase{"NoRetries", "status503", 1, {"--retry-for", "0"}, 1,
                   "Tervala: Could not download the update list: the server answered 503 (Service Unavailable).",
                   "Could not update files\n"},
        OutageCase{"ListNotFound", "error-page", 99, {}, 1,
                   "Tervala: Could not download the update list: the server answered 404 (Not Found).", "Could not update files\n"},
        OutageCase{"ListCut", "cut", 99, {"--retry-for", "1"}, 1,
                   "Tervala: Could not download the update list: the connection was interrupted. Check your internet "
                   "connection and run the updater again. If the server is busy, try again in a few minutes. (",
                   "Could not update files\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every box is captioned with the product's name: the shortcut's, when packwright gave one.
TEST(UpdaterCliCaptionTest, BoxesCarryTheShortcutsName)
{
    TempFolder dir;
    WriteTextFile(dir / "game/game", "game");
    PublishRelease(dir / "game", dir / "release");
    std::filesystem::create_directories(dir / "install");
    RunUpdaterCli(dir / "install", {"--help"}); // copies the program in
    const ClosedPort closed;
    // Has to follow the run above, which puts the program where packwright expects it. The next
    // run passes no --server, so both the address and the caption can come only from what is
    // written into this copy.
    const ProcessResult packed = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / "install/updater-cli", "--server",
                                             closed.Url(), "--game", "game", "--shortcut", "Northern Reach"});
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    const ProcessResult run = RunUpdaterCli(dir / "install", {"--retry-for", "0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.errors, "Northern Reach: Could not download the update list: the server could not be reached.")) << run.errors;
}

// Needs no release, server or settings. Each option is looked up together with its placeholder, so
// the help must also tell that it takes a value.
TEST(UpdaterCliHelpTest, ListsJobs)
{
    TempFolder dir;
    const ProcessResult help = RunUpdaterCli(dir.Path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Has(help.output, "--jobs N")) << help.output;
    EXPECT_TRUE(Has(help.output, "--limit-rate RATE")) << help.output;
    EXPECT_TRUE(Has(help.output, "--retry-for SECONDS")) << help.output;
}

// The options that tune a run, one row each: --jobs N (1 to 8 requests at once),
// --retry-for SECONDS (0 to a day), --limit-rate RATE (0, or at least 10K bytes a second;
// its syntax is RateLimitTest's). What is accepted still installs the release; anything
// else is refused with the option's own words, before the run.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    const char* refusal; // null: accepted
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// OptionCase. Without it, a failure would show the struct as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdaterCliOptionTest : public ::testing::TestWithParam<OptionCase> {};

// An accepted value is proved by a complete install, compared file by file; a refused one by exit
// code 1, its exact message and the absence of the game file.
TEST_P(UpdaterCliOptionTest, AcceptsItsRangeAndRefusesTheRestBeforeTheRun)
{
    const OptionCase& c = GetParam();
    TempFolder dir;
    WriteTextFile(dir / "game/game", "game");
    for (int i = 0; i < 4; ++i)
        WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(50000, static_cast<unsigned>(i)));
    PublishRelease(dir / "game", dir / "release");
    std::filesystem::create_directories(dir / "install");
    const ReleaseServer server(dir / "release");
    std::vector<std::string> args = {"--server", server.Url(), "--game", "game"};
    // The case's options must come last: for JobsMissing and its like the flag then ends the
    // command line, with no next word that could be taken for its value.
    args.insert(args.end(), c.args.begin(), c.args.end());

    const ProcessResult result = RunUpdaterCli(dir / "install", args);
    if (!c.refusal) {
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        for (int i = 0; i < 4; ++i) {
            const std::string path = "data/part" + std::to_string(i) + ".dat";
            EXPECT_EQ(Md5Hex(dir / ("install/" + path)), Md5Hex(dir / ("game/" + path))) << path;
        }
        return;
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Has(result.errors, std::string("updater-cli: ") + c.refusal + "\n")) << result.errors;
    EXPECT_FALSE(std::filesystem::exists(dir / "install/game")) << "refused before the run";
}

constexpr const char* JobsRefusal = "--jobs takes a number from 1 to 8";
constexpr const char* RetryForRefusal = "--retry-for takes a number of seconds from 0 to 86400";
constexpr const char* RateRefusal =
    "--limit-rate takes 0 (no limit) or a rate of at least 10K bytes a second, as 500K, 2M or a number of bytes";

// The limits are tested from both sides: 1 and 8 jobs pass, 0 and 9 don't; 86400 seconds (24 x 60
// x 60) pass, 86401 don't. "2x" and "2s" begin with a valid number, so they show that the whole
// word must be one. 5K is a well-formed rate below the minimum, while 1.5M is large enough but has
// a fraction.
INSTANTIATE_TEST_SUITE_P(
    Options, UpdaterCliOptionTest,
    ::testing::Values(OptionCase{"JobsOne", {"--jobs", "1"}, nullptr}, OptionCase{"JobsEight", {"--jobs", "8"}, nullptr},
                      OptionCase{"JobsZero", {"--jobs", "0"}, JobsRefusal}, OptionCase{"JobsNine", {"--jobs", "9"}, JobsRefusal},
                      OptionCase{"JobsNegative", {"--jobs", "-2"}, JobsRefusal}, OptionCase{"JobsWord", {"--jobs", "two"}, JobsRefusal},
                      OptionCase{"JobsTrailing", {"--jobs", "2x"}, JobsRefusal}, OptionCase{"JobsEmpty", {"--jobs", ""}, JobsRefusal},
                      OptionCase{"JobsMissing", {"--jobs"}, JobsRefusal},
                      OptionCase{"RetryForNone", {"--retry-for", "0"}, nullptr},
                      OptionCase{"RetryForADay", {"--retry-for", "86400"}, nullptr},
                      OptionCase{"RetryForMoreThanADay", {"--retry-for", "86401"}, RetryForRefusal},
                      OptionCase{"RetryForNegative", {"--retry-for", "-1"}, RetryForRefusal},
                      OptionCase{"RetryForWord", {"--retry-for", "x"}, RetryForRefusal},
                      OptionCase{"RetryForUnit", {"--retry-for", "2s"}, RetryForRefusal},
                      OptionCase{"RetryForMissing", {"--retry-for"}, RetryForRefusal},
                      OptionCase{"RateMillions", {"--limit-rate", "2M"}, nullptr},
                      OptionCase{"RateNone", {"--limit-rate", "0"}, nullptr},
                      OptionCase{"RateTooLow", {"--limit-rate", "5K"}, RateRefusal},
                      OptionCase{"RateFraction", {"--limit-rate", "1.5M"}, RateRefusal},
                      OptionCase{"RateMissing", {"--limit-rate"}, RateRefusal}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --limit-rate, the limit stored in the installation's updater.ini holds: the run
// takes at least the time it allows (only a lower bound: a run may always be slower).
TEST(UpdaterCliRateIniTest, TheInstallationsLimitHoldsWithoutTheFlag)
{
    constexpr size_t Size = 400000;
    // Bytes a second, the same number as limit_rate in the updater.ini written below; change both
    // together, or the bound is computed for another limit.
    constexpr double Rate = 200000;
    TempFolder dir;
    WriteTextFile(dir / "game/game", "game");
    WriteTextFile(dir / "game/data/part.dat", Noise(Size, 2));
    PublishRelease(dir / "game", dir / "release");
    WriteTextFile(dir / "install/updater.ini", "[updater]\nlimit_rate=200000\n");
    const ReleaseServer server(dir / "release");

    // A steady clock never jumps, so a change of the system time can't make the run look shorter
    // than it was.
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = RunUpdaterCli(dir / "install", {"--server", server.Url(), "--game", "game", "--jobs", "4"});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(Md5Hex(dir / "install/data/part.dat"), Md5Hex(dir / "game/data/part.dat"));
    // The object came through the limit; the budget starts with a quarter of a second's
    // worth, the rest is earned at the rate.
    const auto object = static_cast<double>(std::filesystem::file_size(dir / "release/data/part.dat.bz2"));
    // The bound is worth checking only if the compressed object is well above the starting budget
    // of 50000 bytes. Above 200000 bytes, the run must take more than (200000 - 50000) / 200000 =
    // 0.75 s.
    ASSERT_GT(object, Size / 2);
    // For an object of 400000 bytes: 350000 are left after the starting budget, which take 1.75 s
    // at 200000 a second. The factor 0.99 gives 1% of slack, so about 1.73 s is enough.
    EXPECT_GE(elapsed, (object - Rate / 4) / Rate * 0.99);
    EXPECT_EQ(ReadTextFile(dir / "install/updater.ini"), "[updater]\nlimit_rate=200000\n") << "only read";
}

// Runs the UpdaterCliTest cases on each server kind and puts the kind's name into the test's, so a
// failure tells which server it happened on.
INSTANTIATE_TEST_SUITE_P(Servers, UpdaterCliTest, ::testing::ValuesIn(AllServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });

} // namespace
