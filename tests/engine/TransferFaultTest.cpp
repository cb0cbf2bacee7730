// Transfers that fail half-way against the reference endpoint: whatever breaks, every
// installed file is either its old or its new version, and nothing else is left behind.
#include "Units/engine/run/DownloaderThread.h"

#include "tests/support/OutageRelay.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/SilentServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <map>
#include <regex>
#include <sstream>
#include <memory>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* OldTime = "41D0000000000000";
constexpr const char* NewTime = "41D0000000000001";
// Its object (Noise packs by about a tenth) is just over the size that gets a request of
// its own.
constexpr size_t LargeEntrySize = 12 * 1024 * 1024;

// The release, installed at its old version; kind serves it during the set-up. Large
// entries (data/big.bin, data/big2.bin) are fetched by requests of their own beside the
// batch.
// Whether the set-up publishes the new release, or leaves it to a test that publishes one of
// its own (publishing a large entry's pack costs seconds).
enum class NewRelease { Published, LeftToTheTest };

// Public: the rows of a table set their case up through it.
class TransferFaultFixture : public ::testing::Test {
public:
    explicit TransferFaultFixture(ServerKind kind, int largeEntries = 0, bool packs = false,
                                  NewRelease newRelease = NewRelease::Published)
        : kind(kind), packs(packs), largeEntries(LargeEntries().begin(), LargeEntries().begin() + largeEntries)
    {
        dataFiles.insert(dataFiles.end(), this->largeEntries.begin(), this->largeEntries.end());
        WriteTextFile(dir / "game/game", "#!/bin/sh\necho game\n");
        WriteVersion(1);
        Publish(OldTime);
        fs::create_directories(dir / "install");
        cwd = std::make_unique<WorkingDirectory>(dir / "install");
        {
            ReleaseServer server(dir / "release", kind);
            EXPECT_EQ(Run(server.Url())->statusLabel.Tag(), MsgMayStart);
        }
        oldVersion = Snapshot();
        oldFiles = FilesUnder(dir / "install");
        WriteVersion(2);
        if (newRelease == NewRelease::Published)
            Publish(NewTime);
        presenter = std::make_unique<RecordingPresenter>();
    }

    void WriteVersion(int version)
    {
        unsigned seed = static_cast<unsigned>(version * 10);
        WriteTextFile(dir / "game/data/a.txt", "version " + std::to_string(version) + "\n");
        for (const char* name : {"data/b.bin", "data/c.bin", "data/d.bin"})
            WriteTextFile(dir / ("game/" + std::string(name)), Noise(300000, ++seed));
        for (const std::string& name : largeEntries)
            WriteTextFile(dir / ("game/" + name), Noise(LargeEntrySize, ++seed));
    }

    // The objects alone unless the fixture is for packs: most faults here are the bzip2
    // objects' (PackFaultTest has the packs').
    // chunkObjects: large packs laid out in chunk objects, fetched through their tables.
    void Publish(const char* timestamp, bool deltas = true, bool chunkObjects = false)
    {
        std::vector<std::string> options = {"--timestamp", timestamp};
        if (!packs)
            options.push_back("--no-packs");
        if (!deltas)
            options.push_back("--no-deltas");
        if (chunkObjects)
            options.push_back("--chunk-objects");
        PublishRelease(dir / "game", dir / "release", options);
    }

    // A run with the patience shortened to a second or two.
    std::unique_ptr<RecordingWindow> Run(const std::string& address, const TransferOptions& options = ShortOptions())
    {
        auto window = std::make_unique<RecordingWindow>();
        DownloadSettings settings =
            window->Settings(address, gamePath.empty() ? GamePathFromExecutable(dir / "install", "game") : gamePath);
        settings.transferOptions = options;
        lastRun = RunUpdate(settings, storedTime);
        return window;
    }

    static TransferOptions ShortOptions()
    {
        using std::chrono::milliseconds;
        TransferOptions options;
        options.connectTimeout = milliseconds(1000);
        options.stallTimeout = std::chrono::seconds(2);
        options.lowSpeedTime = std::chrono::seconds(3);
        options.retryPauses = {milliseconds(100), milliseconds(200), milliseconds(300)};
        options.longestRetryPause = milliseconds(300);
        // Longer than a stalled attempt takes to be given up (up to a second past its time-out).
        options.retryFor = milliseconds(5000);
        return options;
    }

    // Only the faults served may interrupt a patch's requests, however busy the machine.
    static TransferOptions PatientOptions()
    {
        TransferOptions patient = ShortOptions();
        patient.stallTimeout = std::chrono::seconds(20);
        patient.lowSpeedTime = std::chrono::seconds(60);
        return patient;
    }

    // The one box of a failed run: a question with Try again and Close, captioned with the
    // product's name; no other box.
    RecordedQuestion OnlyQuestion() const
    {
        const auto messages = presenter->Messages();
        EXPECT_TRUE(messages.empty()) << messages[0].caption << ": " << messages[0].text;
        const auto questions = presenter->Questions();
        EXPECT_EQ(questions.size(), 1u);
        if (questions.empty())
            return {};
        EXPECT_EQ(questions[0].caption, "Tervala");
        EXPECT_EQ(questions[0].buttons, (std::vector<std::string>{"Try again", "Close"}));
        return questions[0];
    }

    // A server whose first `times` requests matching `match` meet `fault`.
    std::unique_ptr<ReleaseServer> FaultyServer(const std::string& fault, int times, const std::string& match = "",
                                                std::vector<std::string> more = {})
    {
        more.push_back("UPDATER_ROUTER=" + std::string(PROJECT_SOURCE_DIR) + "/Server/router.php");
        more.push_back("UPDATER_FAULT=" + fault);
        more.push_back("UPDATER_FAULT_TIMES=" + std::to_string(times));
        more.push_back("UPDATER_FAULT_STATE=" + dir / "fault-count");
        more.push_back("UPDATER_FAULT_LOG=" + dir / "requests.log");
        if (!match.empty())
            more.push_back("UPDATER_FAULT_MATCH=" + match);
        // A retry must not wait behind the stalled answer.
        more.push_back("PHP_CLI_SERVER_WORKERS=3");
        more.push_back("UPDATER_FAULT_STALL=5");
        return std::make_unique<ReleaseServer>(dir / "release", std::string(PROJECT_SOURCE_DIR) + "/tests/engine/data/fault-router.php",
                                               more);
    }

    // The whole new release is installed and recorded, and nothing else is left.
    void ExpectNewRelease()
    {
        for (const std::string& path : dataFiles)
            EXPECT_EQ(Md5Hex(dir / ("install/" + path)), Md5Hex(dir / ("game/" + path))) << path;
        EXPECT_EQ(FilesUnder(dir / "install"), oldFiles);
        EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
    }

    // The next run against a sound server installs the release.
    void ExpectNextRunRecovers()
    {
        const ReleaseServer server = Serve();
        const auto w = Run(server.Url());
        EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
        ExpectNewRelease();
    }

    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> digests;
        for (const std::string& path : dataFiles)
            digests[path] = Md5Hex(dir / ("install/" + path));
        return digests;
    }

    // Every data file is whole, old or new; no temporary file is left; data.dat is unchanged.
    void ExpectNothingLost()
    {
        for (const std::string& path : dataFiles) {
            const std::string now = Md5Hex(dir / ("install/" + path));
            EXPECT_TRUE(now == oldVersion[path] || now == Md5Hex(dir / ("game/" + path))) << path;
        }
        EXPECT_EQ(FilesUnder(dir / "install"), oldFiles);
        EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), OldBytes());
        EXPECT_EQ(storedTime, static_cast<int64_t>(std::stoull(OldTime, nullptr, 16)));
    }

    static std::string OldBytes()
    {
        const uint64_t value = std::stoull(OldTime, nullptr, 16);
        std::string bytes;
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
        return bytes;
    }

    // The release served by the server under test.
    ReleaseServer Serve() { return ReleaseServer(dir / "release", kind); }
    // The lines of the fault router's request log, in order.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::istringstream log(ReadTextFile(dir / "requests.log"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    const ServerKind kind;
    const bool packs;
    static const std::vector<std::string>& LargeEntries()
    {
        static const std::vector<std::string> names = {"data/big.bin", "data/big2.bin"};
        return names;
    }

    const std::vector<std::string> largeEntries;
    std::vector<std::string> dataFiles = {"data/a.txt", "data/b.bin", "data/c.bin", "data/d.bin"};
    TempFolder dir;
    std::unique_ptr<WorkingDirectory> cwd;
    int64_t storedTime = 0;
    std::map<std::string, std::string> oldVersion;
    std::vector<std::string> oldFiles;
    std::unique_ptr<RecordingPresenter> presenter;
    FinishedRun lastRun;
    // The run's game executable (relative to the test program); empty: install/game.
    std::string gamePath;
};

// Faults that any server shows the same way, on each server.
class TransferFaultTest : public TransferFaultFixture, public ::testing::WithParamInterface<ServerKind> {
protected:
    TransferFaultTest() : TransferFaultFixture(GetParam()) {}
};

// Faults and limits checked against php -S alone.
class TransferFaultPhpTest : public TransferFaultFixture {
protected:
    TransferFaultPhpTest() : TransferFaultFixture(ServerKind::PhpBuiltIn) {}
};

} // namespace

// Cuts come from a router of php -S that breaks its answers off.
class TransferCutTest : public TransferFaultFixture, public ::testing::WithParamInterface<bool> {
protected:
    TransferCutTest() : TransferFaultFixture(ServerKind::PhpBuiltIn) {}
};

TEST_P(TransferCutTest, ConnectionCutInTheMiddleOfABatch)
{
    const bool announced = GetParam();
    ReleaseServer server(dir / "release", std::string(PROJECT_SOURCE_DIR) + "/tests/engine/data/cut-router.php",
                         {"UPDATER_ROUTER=" + std::string(PROJECT_SOURCE_DIR) + "/Server/router.php",
                          std::string("UPDATER_CUT_LENGTH=") + (announced ? "1" : "0")});
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    const RecordedQuestion question = OnlyQuestion(); // the cause, once the retries are spent
    EXPECT_EQ(question.text.rfind("Could not download the update: the connection was interrupted.\n", 0), 0u) << question.text;
    ExpectNothingLost();
    size_t replaced = 0;
    for (const std::string& path : dataFiles)
        replaced += Md5Hex(dir / ("install/" + path)) != oldVersion[path];
    EXPECT_GE(replaced, 1u) << "the entries before the cut are in place";
    EXPECT_LT(replaced, dataFiles.size());
}

INSTANTIATE_TEST_SUITE_P(Cuts, TransferCutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LengthAnnounced" : "AnswerJustEnds"; });

// Faults of the server or the line, one row each: what the player sees, and that nothing
// is lost or left behind whether the retries overcome the fault or not.
struct FaultCase {
    const char* name;
    const char* fault;        // for tests/engine/data/fault-router.php
    int times;                // how many requests meet it
    const char* match;        // which requests; empty: the batch and the objects
    bool recovers;            // the retries get the release in
    const char* textHas;      // in the text of the one box shown, if any
    const char* detailsHas;   // in its details line
    const char* statusHas;    // a status line shown on the way
    bool box = false;         // the failure is told by a message box ("BZ_Error: -5"), not the question
};

class TransferFaultTableTest : public TransferFaultFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    TransferFaultTableTest() : TransferFaultFixture(ServerKind::PhpBuiltIn) {}
};

TEST_P(TransferFaultTableTest, NothingLostNothingLeft)
{
    const FaultCase& c = GetParam();
    {
        const auto server = FaultyServer(c.fault, c.times, c.match);
        const auto w = Run(server->Url());
        EXPECT_EQ(w->statusLabel.Tag(), c.recovers ? MsgMayStart : MsgCouldNotUpdate);
        if (c.textHas[0] == '\0') {
            EXPECT_TRUE(presenter->Messages().empty());
            EXPECT_TRUE(presenter->Questions().empty());
        } else if (c.box) {
            // One box per request whose answer was refused: the batch's, or each entry's
            // when the batch endpoint answered 404 too.
            const auto messages = presenter->Messages();
            ASSERT_FALSE(messages.empty());
            for (const RecordedMessage& message : messages) {
                EXPECT_NE(message.text.find(c.textHas), std::string::npos) << message.text;
                EXPECT_EQ(message.caption, "BZ_Error: -5");
            }
            EXPECT_TRUE(presenter->Questions().empty());
        } else {
            const RecordedQuestion question = OnlyQuestion();
            EXPECT_NE(question.text.find(c.textHas), std::string::npos) << question.text;
            EXPECT_NE(question.details.find(c.detailsHas), std::string::npos) << question.details;
            // The libraries' words are for the details line only.
            EXPECT_EQ(question.text.find("libcurl"), std::string::npos) << question.text;
        }
        const auto& captions = w->statusLabel.captions;
        if (c.statusHas[0] != '\0')
            EXPECT_NE(std::find(captions.begin(), captions.end(), Utf8ToUtf16(c.statusHas)), captions.end()) << c.statusHas;
        else
            for (const String& caption : captions)
                EXPECT_EQ(caption.find(u"retrying"), String::npos) << "not retried";
        if (std::strcmp(c.fault, "stall") == 0) {
            const auto& speeds = w->speedLabel.captions;
            EXPECT_NE(std::find(speeds.begin(), speeds.end(), u"0 B/s"), speeds.end()) << "the speed line shows the silence";
        }
        if (c.recovers) {
            ExpectNewRelease();
            return;
        }
        // A failed run ends with both bars full, as every run that was not aborted.
        EXPECT_EQ(w->totalBar.Position(), 1);
        EXPECT_EQ(w->totalBar.Max(), 1);
        EXPECT_EQ(w->fileBar.Position(), 1);
        EXPECT_EQ(w->fileBar.Max(), 1);
        ExpectNothingLost();
    }
    ExpectNextRunRecovers();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TransferFaultTableTest,
    ::testing::Values(
        FaultCase{"CutOnce", "cut", 1, "", true, "", "", "Connection problem, retrying in 1 s..."},
        FaultCase{"CutAlways", "cut", 99, "", false, "Could not download the update: the connection was interrupted.",
                  "libcurl error 18", "Connection problem, retrying in 1 s..."},
        FaultCase{"StallOnce", "stall", 1, "", true, "", "", "Connection problem, retrying in 1 s..."},
        FaultCase{"StallAlways", "stall", 99, "", false, "Could not download the update: the connection was interrupted.",
                  "libcurl error 28", "Connection problem, retrying in 1 s..."},
        FaultCase{"BusyTwice", "status503", 2, "", true, "", "", "Connection problem, retrying in 1 s..."},
        FaultCase{"BusyLongerThanThreeRetries", "status503", 6, "", true, "", "", "Connection problem, retrying in 1 s..."},
        FaultCase{"BusyAlways", "status503", 99, "", false, "Service busy, try again\n", "", "Connection problem, retrying in 1 s...",
                  true},
        FaultCase{"ErrorPage", "error-page", 99, "", false, "No such object here", "", "", true},
        FaultCase{"TrickleOnce", "trickle", 1, "", true, "", "", "Connection problem, retrying in 1 s..."},
        FaultCase{"ListTrickleAlways", "trickle", 99, "#files\\.xml$#", false,
                  "Could not download the update list: the connection was interrupted.", "libcurl error 28",
                  "Connection problem, retrying in 1 s..."},
        FaultCase{"ListCutOnce", "cut", 1, "#files\\.xml$#", true, "", "", "Connection problem, retrying in 1 s..."},
        FaultCase{"ListBusyOnce", "status503", 1, "#files\\.xml$#", true, "", "", "Connection problem, retrying in 1 s..."},
        FaultCase{"ListBusyAlways", "status503", 99, "#files\\.xml$#", false,
                  "Could not download the update list: the server answered 503 (Service Unavailable).", "",
                  "Connection problem, retrying in 1 s..."},
        FaultCase{"ListNotFound", "error-page", 99, "#files\\.xml$#", false,
                  "Could not download the update list: the server answered 404 (Not Found).", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An outage is ridden out: the status line counts the seconds to the next attempt down,
// once a second.
TEST_F(TransferFaultPhpTest, RetryCountsDownEachSecond)
{
    const auto server = FaultyServer("status503", 1, "#files\\.xml$#");
    TransferOptions options = ShortOptions();
    options.retryPauses[0] = std::chrono::milliseconds(2000);
    const auto w = Run(server->Url(), options);
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    const auto& captions = w->statusLabel.captions;
    const auto two = std::find(captions.begin(), captions.end(), u"Connection problem, retrying in 2 s...");
    ASSERT_NE(two, captions.end());
    ASSERT_LT(two + 3, captions.end());
    EXPECT_EQ(*(two + 1), u"Connection problem, retrying in 1 s...");
    EXPECT_EQ(*(two + 2), u"Connecting…") << "the attempt under way says so";
    EXPECT_EQ(*(two + 3), u"Downloading updates list") << "the status shown before comes back with the answer";
    // The countdown's Tag names its own text; the list's comes back with it.
    const auto& tags = w->statusLabel.tags;
    const auto countdown = std::find(tags.begin(), tags.end(), -MsgRetrying);
    ASSERT_NE(countdown, tags.end());
    EXPECT_NE(std::find(countdown, tags.end(), MsgDownloadingList), tags.end());
    ExpectNewRelease();
}

// Try again in the box that ends a failed run makes the same run again.
TEST_F(TransferFaultPhpTest, TryAgainRunsAgain)
{
    const auto server = FaultyServer("status503", 1, "#files\\.xml$#");
    TransferOptions options = ShortOptions();
    options.retryFor = std::chrono::milliseconds(0);
    presenter->Answer({0});
    const auto w = Run(server->Url(), options);
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_EQ(lastRun.outcome, RunOutcome::MayStart);
    EXPECT_EQ(OnlyQuestion().text.rfind("Could not download the update list: the server answered 503 (Service Unavailable).", 0), 0u);
    EXPECT_EQ(w->startButton.states, (std::vector<bool>{false, true, false, true})) << "enabled behind the box, then the next run";
    ExpectNewRelease();
}

// A list ride-out shorter than the run's (the window's start-up run) holds from the first
// attempt and ends the attempt in flight: a server that takes the connection and never
// answers fails the run long before the stall time-out, and the box says it did not answer.
TEST_F(TransferFaultPhpTest, AShortListRideOutEndsTheAttemptInFlight)
{
    SilentServer silent;
    TransferOptions options = ShortOptions();
    options.stallTimeout = std::chrono::seconds(60);
    options.lowSpeedTime = std::chrono::seconds(60);
    options.retryFor = std::chrono::milliseconds(120000);
    options.listRideOut = std::chrono::milliseconds(1000);
    const auto started = std::chrono::steady_clock::now();
    const auto w = Run(silent.Url(), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    EXPECT_EQ(OnlyQuestion().text.rfind("Could not download the update list: the server did not answer.", 0), 0u);
    EXPECT_EQ(w->startButton.states.back(), true);
    ExpectNothingLost();
}

// Every message box a failed transfer shows, one row each: what triggers it, its text,
// caption and icon. A box tells its failure: the run ends failed without the question that
// ends a run whose failure no box told. The entry concerned keeps its old file, the others
// are installed, nothing is left behind, and the next run installs the release.
struct BoxCase {
    const char* name;
    const char* fault; // on the large entry's object (tests/engine/data/fault-router.php)
    std::function<void(TransferFaultFixture&)> setUp;
    const char* text; // null: not compared (a damaged stream's bytes)
    const char* caption;
    MsgIcon icon;
    const char* notInstalled; // the data file that keeps its old version, if any ("*": all do)
    int32_t status = MsgCouldNotUpdate;
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxTableTest : public TransferFaultFixture, public ::testing::WithParamInterface<BoxCase> {
protected:
    BoxTableTest() : TransferFaultFixture(ServerKind::PhpBuiltIn, 1) {}
};

TEST_P(BoxTableTest, ShowsItsBoxWhenTheFailureHappens)
{
    const BoxCase& c = GetParam();
    if (c.setUp)
        c.setUp(*this);
    oldFiles = FilesUnder(dir / "install");
    {
        const auto server = FaultyServer(c.fault, 99, "#/data/big\\.bin\\.bz2$#");
        const auto w = Run(server->Url());
        EXPECT_EQ(w->statusLabel.Tag(), c.status);
        const auto messages = presenter->Messages();
        ASSERT_EQ(messages.size(), 1u);
        if (c.text)
            EXPECT_EQ(messages[0].text, c.text);
        else
            EXPECT_FALSE(messages[0].text.empty());
        EXPECT_EQ(messages[0].caption, c.caption);
        EXPECT_EQ(messages[0].icon, c.icon);
        EXPECT_TRUE(presenter->Questions().empty()) << "the box told it";
        const std::string notInstalled = c.notInstalled ? c.notInstalled : "";
        for (const std::string& path : dataFiles)
            EXPECT_EQ(Md5Hex(dir / ("install/" + path)),
                      notInstalled == "*" || path == notInstalled ? oldVersion[path] : Md5Hex(dir / ("game/" + path)))
                << path;
        ExpectNothingLost();
    }
    if (c.fault[0] != '\0')
        ExpectNextRunRecovers();
}

// Zeroes the listed hash of the entry at path.
void DamageHash(TransferFaultFixture& f, const char* path)
{
    std::string manifest = ReadTextFile(f.dir / "release/files.xml");
    const size_t hash = manifest.find("hash=\"", manifest.find(std::string("path=\"") + path + "\"")) + 6;
    manifest.replace(hash, 32, std::string(32, '0'));
    WriteTextFile(f.dir / "release/files.xml", manifest);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxTableTest,
    ::testing::Values(
        BoxCase{"HashesMismatch", "", [](TransferFaultFixture& f) { DamageHash(f, "data\\a.txt"); }, "Hashes mismatch!", "data\\a.txt",
                MsgIcon::Error, "data/a.txt"},
        BoxCase{"NotAStream", "",
                [](TransferFaultFixture& f) { WriteTextFile(f.dir / "release/data/big.bin.bz2", "not a compressed stream"); },
                "not a compressed stream", "BZ_Error: -5", MsgIcon::None, "data/big.bin"},
        BoxCase{"DamagedStream", "corrupt", nullptr, nullptr, "BZ_Error: -4", MsgIcon::None, "data/big.bin"},
        BoxCase{"ErrorPage", "error-page", nullptr, "<html><body>No such object here</body></html>\n", "BZ_Error: -5", MsgIcon::None,
                "data/big.bin"},
        BoxCase{"BusyOnceItsRetriesAreSpent", "status503", nullptr, "Service busy, try again\n", "BZ_Error: -5", MsgIcon::None,
                "data/big.bin"},
        BoxCase{"FolderCannotBeMade", "",
                [](TransferFaultFixture& f) {
                    WriteTextFile(f.dir / "game/maps/new.map", "new map");
                    f.Publish(NewTime);
                    WriteTextFile(f.dir / "install/maps", "a file where the folder should be");
                },
                "maps", "17", MsgIcon::None, "*"},
        BoxCase{"OutputCannotBeMade", "", [](TransferFaultFixture& f) { fs::create_directories(f.dir / "install/data/b.bin.updater-part"); },
                "data/b.bin", "21", MsgIcon::None, "data/b.bin"},
        BoxCase{"GameFolderCannotBeMade", "",
                [](TransferFaultFixture& f) {
                    WriteTextFile(f.dir / "install/blocker", "a file where the game's folder should be");
                    f.gamePath = GamePathFromExecutable(f.dir / "install/blocker", "game");
                },
                "Nie utworzono dla run_custom", "", MsgIcon::Error, nullptr, MsgMayStart}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed run removes the folders it created for entries it never wrote, and only those.
TEST_F(TransferFaultPhpTest, FailedRunLeavesNoEmptyFoldersItMade)
{
    WriteTextFile(dir / "game/maps/deep/new.map", "new map");
    WriteTextFile(dir / "game/data/new/extra.txt", "extra");
    Publish(NewTime);
    fs::create_directories(dir / "install/maps"); // the player's, empty: it stays
    std::string manifest = ReadTextFile(dir / "release/files.xml");
    for (const char* path : {"maps\\deep\\new.map", "data\\new\\extra.txt"}) {
        const size_t hash = manifest.find("hash=\"", manifest.find(std::string("path=\"") + path + "\"")) + 6;
        manifest.replace(hash, 32, std::string(32, '0'));
    }
    WriteTextFile(dir / "release/files.xml", manifest);
    const ReleaseServer server = Serve();
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    const auto messages = presenter->Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const RecordedMessage& message : messages)
        EXPECT_EQ(message.text, "Hashes mismatch!");
    EXPECT_TRUE(presenter->Questions().empty());
    EXPECT_TRUE(fs::is_directory(dir / "install/maps"));
    EXPECT_FALSE(fs::exists(dir / "install/maps/deep"));
    EXPECT_FALSE(fs::exists(dir / "install/data/new"));
    EXPECT_TRUE(fs::is_directory(dir / "install/data"));
}

// Leftovers of a run that could not clean up (kill -9) are removed for the entries of the
// list; nothing else is touched.
TEST_P(TransferFaultTest, LeftoverTemporaryFilesOfListedEntriesAreRemoved)
{
    WriteTextFile(dir / "install/data/b.bin.updater-part", "half of an earlier download");
    WriteTextFile(dir / "install/data/notes.updater-part", "not an entry's");
    const ReleaseServer server = Serve();
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_FALSE(fs::exists(dir / "install/data/b.bin.updater-part"));
    EXPECT_EQ(ReadTextFile(dir / "install/data/notes.updater-part"), "not an entry's");
}

// Ctrl-C in the middle of an entry: the program ends as interrupted, without the entry's
// temporary file, and the installed files and data.dat are as they were.
TEST_F(TransferFaultPhpTest, InterruptRemovesTheTemporaryFile)
{
    const auto server = FaultyServer("stall", 99, "", {"UPDATER_FAULT_STALL=30"});
    RunUpdaterCli(dir / "install", {"--help"}); // copies the program in
    const std::string program = dir / "install/updater-cli";
    const std::string url = server->Url();
    std::vector<std::string> args = {program, "--server", url, "--game", "game"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, (dir / "install").c_str());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto writing = [&] {
        for (const std::string& f : FilesUnder(dir / "install"))
            if (f.find(".updater-part") != std::string::npos)
                return true;
        return false;
    };
    for (int i = 0; i < 200 && !writing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(writing()) << "the stalled entry is being written";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    fs::remove(dir / "install/updater-cli");
    ExpectNothingLost();
}

namespace {

// The list with the entry data\zeros.bin's attribute name set to value (removed when value
// is null).
std::string WithZerosAttribute(std::string manifest, const std::string& name, const char* value)
{
    const size_t entry = manifest.find("path=\"data\\zeros.bin\"");
    const size_t at = manifest.find(" " + name + "=\"", entry);
    const size_t valueAt = at + name.size() + 3;
    const size_t end = manifest.find('"', valueAt);
    if (value)
        manifest.replace(valueAt, end - valueAt, value);
    else
        manifest.erase(at, end + 1 - at);
    return manifest;
}

} // namespace

// An object that unpacks to far more than its declared size allows is refused before it
// fills the disk. Without "bytes" the bound is min(4 GiB, 1 000 × the object's size + 1 MiB).
TEST_F(TransferFaultPhpTest, ObjectUnpackingBeyondItsBoundIsRefused)
{
    WriteTextFile(dir / "game/data/zeros.bin", std::string(4000000, '\0'));
    Publish(NewTime);
    const std::string manifest = WithZerosAttribute(ReadTextFile(dir / "release/files.xml"), "bytes", nullptr);
    WriteTextFile(dir / "release/files.xml", WithZerosAttribute(manifest, "size", "1"));

    ReleaseServer server(dir / "release");
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    const RecordedQuestion question = OnlyQuestion();
    EXPECT_NE(question.text.find("The update's file data\\zeros.bin was not installed: it is larger than the update list allows."), std::string::npos)
        << question.text;
    EXPECT_EQ(question.details, "Unpacks to more than 1049576 bytes");
    EXPECT_FALSE(fs::exists(dir / "install/data/zeros.bin"));
    EXPECT_FALSE(fs::exists(dir / "install/data/zeros.bin.updater-part"));
}

// With "bytes" an entry is exactly that long: a bomb listed (and signed) as a small file is
// stopped at its bytes (DownloadDecoderTest shows the disk never gets more), and a stream
// that ends short of them is refused like a digest mismatch, its digests matching or not.
TEST_F(TransferFaultPhpTest, EntryThatIsNotExactlyItsBytesIsRefused)
{
    WriteTextFile(dir / "game/data/zeros.bin", std::string(4000000, '\0'));
    Publish(NewTime);
    const std::string sound = ReadTextFile(dir / "release/files.xml");
    ASSERT_NE(sound.find(" bytes=\"4000000\""), std::string::npos) << "publish lists every file's size";
    const struct {
        const char* bytes;
        const char* reason;  // in the question that ends the run; null: a box tells it
        const char* details; // the question's details, or the box's text
    } cases[] = {
        {"20000", "it is larger than the update list allows", "Unpacks to more than 20000 bytes"},
        {"3999999", "it is larger than the update list allows", "Unpacks to more than 3999999 bytes"},
        {"4000001", nullptr, "Hashes mismatch!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        WriteTextFile(dir / "release/files.xml", WithZerosAttribute(sound, "bytes", c.bytes));
        // One presenter at a time: the one going away unsets itself.
        presenter.reset();
        presenter = std::make_unique<RecordingPresenter>();
        {
            ReleaseServer server(dir / "release");
            const auto w = Run(server.Url());
            EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
        }
        if (c.reason) {
            const RecordedQuestion question = OnlyQuestion();
            EXPECT_NE(question.text.find("The update's file data\\zeros.bin was not installed: " + std::string(c.reason) + "."),
                      std::string::npos)
                << question.text;
            EXPECT_EQ(question.details, c.details);
        } else {
            const auto messages = presenter->Messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.details);
            EXPECT_EQ(messages[0].caption, "data\\zeros.bin");
            EXPECT_TRUE(presenter->Questions().empty());
        }
        EXPECT_FALSE(fs::exists(dir / "install/data/zeros.bin"));
        EXPECT_EQ(FilesUnder(dir / "install"), oldFiles) << "nothing is left behind";
        EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), OldBytes());
    }
}

// An endless or huge list is refused at 64 MiB.
TEST_F(TransferFaultPhpTest, ManifestOverItsCapIsRefused)
{
    std::string manifest = ReadTextFile(dir / "release/files.xml");
    manifest.insert(manifest.rfind("</"), std::string(65 * 1024 * 1024, ' '));
    WriteTextFile(dir / "release/files.xml", manifest);
    ReleaseServer server(dir / "release");
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    const auto messages = presenter->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The update list is larger than 64 MiB.");
    ExpectNothingLost();
}

// While it lives, this process may not grow a file beyond `bytes` (as under a quota): a
// write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FPrevious);
        FPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, FPrevious.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FPrevious);
        std::signal(SIGXFSZ, FPreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit FPrevious{};
    void (*FPreviousHandler)(int) = nullptr;
};

// An entry naming a folder is no longer requested at all (it is reported as an invalid
// path), so the system's file size limit makes the write fail instead.
TEST_P(TransferFaultTest, FileThatCannotBeWritten)
{
    const ReleaseServer server = Serve();
    std::unique_ptr<RecordingWindow> w;
    {
        const FileSizeLimit limit(100000);
        w = Run(server.Url());
    }
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    // Each file too large for the limit fails alone, told with its path and the error code;
    // the small one is installed.
    const auto messages = presenter->Messages();
    ASSERT_EQ(messages.size(), 3u);
    for (const RecordedMessage& message : messages) {
        EXPECT_EQ(message.text.rfind("data/", 0), 0u) << message.text;
        EXPECT_EQ(message.caption, std::to_string(EFBIG));
        EXPECT_EQ(message.icon, MsgIcon::None);
    }
    EXPECT_TRUE(presenter->Questions().empty());
    EXPECT_EQ(Md5Hex(dir / "install/data/a.txt"), Md5Hex(dir / "game/data/a.txt"));
    ExpectNothingLost();
}

// A large file whose answer is cut goes on from where its stream stopped, with a range fed
// to the same decoder; a server that ignores the range sends the whole object, and the
// entry starts over.
class LargeFileResumeTest : public TransferFaultFixture, public ::testing::WithParamInterface<bool> {
protected:
    LargeFileResumeTest() : TransferFaultFixture(ServerKind::PhpBuiltIn) {}
};

TEST_P(LargeFileResumeTest, CutLargeFileIsCompleted)
{
    const bool ignoreRange = GetParam();
    WriteTextFile(dir / "game/data/big.bin", Noise(13 * 1024 * 1024, 99));
    Publish(NewTime);

    const auto server = FaultyServer("cut", 1, "#big\\.bin\\.bz2$#", {ignoreRange ? "UPDATER_IGNORE_RANGE=1" : "UPDATER_IGNORE_RANGE=0"});
    // Only the cut may interrupt this transfer, however busy the machine.
    TransferOptions patient = ShortOptions();
    patient.stallTimeout = std::chrono::seconds(20);
    const auto w = Run(server->Url(), patient);
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_TRUE(presenter->Messages().empty());
    for (const RecordedQuestion& question : presenter->Questions())
        ADD_FAILURE() << question.text << " (" << question.details << ")";
    EXPECT_EQ(Md5Hex(dir / "install/data/big.bin"), Md5Hex(dir / "game/data/big.bin"));
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));

    std::vector<std::string> requests;
    std::istringstream log(ReadTextFile(dir / "requests.log"));
    for (std::string line; std::getline(log, line);)
        if (line.find("big.bin.bz2") != std::string::npos)
            requests.push_back(line);
    std::string shown;
    for (const String& caption : w->statusLabel.captions)
        shown += Utf16ToUtf8(caption) + "\n";
    ASSERT_EQ(requests.size(), 2u) << ReadTextFile(dir / "requests.log") << shown;
    EXPECT_EQ(requests[0], "GET /data/big.bin.bz2 ");
    const size_t half = static_cast<size_t>(fs::file_size(dir / "release/data/big.bin.bz2")) / 2;
    EXPECT_EQ(requests[1], "GET /data/big.bin.bz2 bytes=" + std::to_string(half) + "-");

    // The amount text ends at the whole: a restarted entry is not counted twice.
    const auto& amounts = w->downloadLabel.captions;
    ASSERT_GE(amounts.size(), 2u);
    EXPECT_NE(amounts[amounts.size() - 2].find(u"(100%)"), String::npos);
}

// Two requests under way at once: the large entry's, whose answer comes slowly, and the
// batch of the others. What happens to one of them leaves nothing lost.
class OverlappingTransferTest : public TransferFaultFixture {
protected:
    explicit OverlappingTransferTest(int largeEntries = 1) : TransferFaultFixture(ServerKind::PhpBuiltIn, largeEntries) {}

    // Two connections, whatever the machine has; only the faults served may interrupt
    // them, however busy the machine.
    static TransferOptions TwoConnections()
    {
        TransferOptions options = ShortOptions();
        options.jobs = 2;
        options.stallTimeout = std::chrono::seconds(20);
        return options;
    }

    // holdsFor: a pattern of paths whose answer the large entry's waits for halfway.
    std::unique_ptr<ReleaseServer> SlowLargeEntryServer(const std::string& fault, int times, const std::string& match,
                                                        bool awaitRetry = false, const std::string& holdsFor = "")
    {
        return FaultyServer(fault, times, match,
                            {"UPDATER_SLOW_MATCH=#big2?\\.bin\\.bz2$#",
                             awaitRetry ? "UPDATER_SLOW_AWAITS_RETRY=1" : "UPDATER_SLOW_AWAITS_RETRY=0",
                             "UPDATER_SLOW_HOLDS_FOR=" + holdsFor});
    }

};

// The batch is cut at every attempt while the large entry comes: once the batch's retries
// are spent, the large entry's request ends too, and its unfinished file goes with it.
TEST_F(OverlappingTransferTest, CutInOneOfTwoRequestsLosesNothing)
{
    {
        const auto server = SlowLargeEntryServer("cut", 99, "#^/download\\.php$#");
        const auto w = Run(server->Url(), TwoConnections());
        EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
        // The cause, once; the stopped request shows nothing.
        EXPECT_EQ(OnlyQuestion().text.rfind("Could not download the update: the connection was interrupted.", 0), 0u);
        const auto requests = Requests();
        EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /data/big.bin.bz2 "), requests.end())
            << ReadTextFile(dir / "requests.log");
        EXPECT_GE(std::count(requests.begin(), requests.end(), "POST /download.php "), 4) << "the batch and its retries";
        ExpectNothingLost();
    }
    ExpectNextRunRecovers();
}

// An entry of the batch does not match its digest while the large entry comes: only that
// entry keeps its old file; the large entry and the rest of the batch are installed.
// The batch's small files come and go while the large entry arrives: the status line names
// the large file from when it starts until it has come, not the last small file begun.
TEST_F(OverlappingTransferTest, TheStatusLineNamesTheLargeFileWhileItArrives)
{
    // The batch is answered while half the large file is still to come, however busy the
    // machine: each small file has less to come than the large one then.
    const auto server = SlowLargeEntryServer("", 0, "", false, "#^/download\\.php$#");
    const auto w = Run(server->Url(), TwoConnections());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    const auto& captions = w->statusLabel.captions;
    const auto large = std::find(captions.begin(), captions.end(), u"Downloading data\\big.bin");
    ASSERT_NE(large, captions.end());
    std::string shown;
    for (const String& caption : captions)
        shown += Utf16ToUtf8(caption) + "\n";
    for (auto caption = large; caption != captions.end(); ++caption)
        EXPECT_TRUE(*caption == u"Downloading data\\big.bin" || caption->find(u"Downloading ") != 0) << shown;
}

TEST_F(OverlappingTransferTest, DigestMismatchInOneOfTwoRequestsFailsOnlyItsEntry)
{
    const std::string sound = ReadTextFile(dir / "release/files.xml");
    std::string manifest = sound;
    const size_t entry = manifest.find("path=\"data\\a.txt\"");
    const size_t hash = manifest.find("hash=\"", entry) + 6;
    manifest.replace(hash, 32, std::string(32, '0'));
    WriteTextFile(dir / "release/files.xml", manifest);
    {
        const auto server = SlowLargeEntryServer("", 0, "");
        const auto w = Run(server->Url(), TwoConnections());
        EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
        const auto messages = presenter->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Hashes mismatch!");
        EXPECT_EQ(messages[0].caption, "data\\a.txt");
        EXPECT_TRUE(presenter->Questions().empty());
        EXPECT_EQ(Md5Hex(dir / "install/data/a.txt"), oldVersion["data/a.txt"]) << "the old file stays";
        for (const char* path : {"data/b.bin", "data/c.bin", "data/d.bin", "data/big.bin"})
            EXPECT_EQ(Md5Hex(dir / ("install/" + std::string(path))), Md5Hex(dir / ("game/" + std::string(path)))) << path;
        ExpectNothingLost();
    }
    WriteTextFile(dir / "release/files.xml", sound);
    ExpectNextRunRecovers();
}

// Three requests, two at a time: the two large entries' and the batch.
class BusyServerTest : public OverlappingTransferTest {
protected:
    BusyServerTest() : OverlappingTransferTest(2) {}
};

// The first large entry's request is answered "503 Service Unavailable" while the second
// one's is under way (the server holds its end until the refused request comes again):
// from then on one request at a time, so the batch starts only once both large entries
// have been sent. The refused request is retried as usual.
TEST_F(BusyServerTest, BusyAnswerLeavesOneConnection)
{
    const auto server = SlowLargeEntryServer("status503", 1, "#/data/big\\.bin\\.bz2$#", true);
    const auto w = Run(server->Url(), TwoConnections());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_TRUE(presenter->Messages().empty());
    ExpectNewRelease();

    const auto requests = Requests();
    const auto at = [&](const std::string& line) { return std::find(requests.begin(), requests.end(), line) - requests.begin(); };
    std::string log = ReadTextFile(dir / "requests.log");
    for (const String& caption : w->statusLabel.captions)
        log += Utf16ToUtf8(caption) + "\n";
    ASSERT_LT(at("sent /data/big.bin.bz2"), requests.size()) << log;
    ASSERT_LT(at("sent /data/big2.bin.bz2"), requests.size()) << log;
    EXPECT_GT(at("POST /download.php "), at("sent /data/big.bin.bz2")) << log;
    EXPECT_GT(at("POST /download.php "), at("sent /data/big2.bin.bz2")) << log;
}

// What the pack path of a large entry meets, one row each.
struct PackFaultCase {
    const char* name;
    const char* fault; // for tests/engine/data/fault-router.php, on requests for packs
    int after;         // pack requests served before the fault (the first fetches the index)
    int times;
    bool ignoreRange;  // the server answers every range with the whole file
    bool fallsBack;    // the entry comes as its object instead
    int edits = 1;     // places of the file the release changed: several ask for several ranges
    // The pack laid out in chunk objects: the first request fetches its table, the others
    // the objects' ranges.
    bool chunkObjects = false;

    // Where the index and the chunks come from.
    std::string IndexPath() const { return chunkObjects ? "/tables/" : "/packs/"; }
    std::string ChunksPath() const { return chunkObjects ? "/chunks/" : "/packs/"; }
};

// An installed large entry whose next release changed 4 KiB of it (in one place or in
// several) is patched from its pack;
// whatever goes wrong on the pack's way ends in the entry's object, without a box and with
// nothing lost.
class PackFaultTest : public TransferFaultFixture, public ::testing::WithParamInterface<PackFaultCase> {
protected:
    PackFaultTest() : TransferFaultFixture(ServerKind::PhpBuiltIn, 1, true, NewRelease::LeftToTheTest)
    {
        std::string big = ReadTextFile(dir / "install/data/big.bin");
        const int edits = GetParam().edits;
        for (int i = 1; i <= edits; ++i)
            big.replace(big.size() * static_cast<size_t>(i) / static_cast<size_t>(edits + 2), 4096, std::string(4096, 'x'));
        WriteTextFile(dir / "game/data/big.bin", big);
        // The chunks' own path: DeltaTest has the deltas'.
        Publish(NewTime, false, GetParam().chunkObjects);
    }
};

TEST_P(PackFaultTest, APatchEndsInstalledOrFallsBackToTheObject)
{
    const PackFaultCase& c = GetParam();
    const auto server = FaultyServer(c.fault, c.times, c.chunkObjects ? "#^/(tables|chunks)/#" : "#^/packs/#",
                                     {"UPDATER_FAULT_AFTER=" + std::to_string(c.after),
                                      c.ignoreRange ? "UPDATER_IGNORE_RANGE=1" : "UPDATER_IGNORE_RANGE=0"});
    const auto w = Run(server->Url(), PatientOptions());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_TRUE(presenter->Messages().empty()) << presenter->Messages()[0].text;
    ExpectNewRelease();
    const std::string log = ReadTextFile(dir / "requests.log");
    EXPECT_EQ(log.find("GET /data/big.bin.bz2 ") != std::string::npos, c.fallsBack) << log;
    EXPECT_NE(log.find("GET " + c.IndexPath()), std::string::npos) << log;
    if (c.chunkObjects) {
        EXPECT_EQ(log.find("GET /packs/"), std::string::npos) << log;
    }
    if (c.edits > 1) {
        EXPECT_NE(log.find(",", log.find("GET " + c.ChunksPath(), log.find("GET " + c.IndexPath()) + 1)), std::string::npos)
            << "several ranges in one request\n" << log;
    }
    // The amount text ends at the whole of what was fetched, the patch's chunks or the object
    // that replaced them (the last caption clears it).
    const auto& amounts = w->downloadLabel.captions;
    ASSERT_GE(amounts.size(), 2u);
    EXPECT_NE(amounts[amounts.size() - 2].find(u"(100%)"), String::npos) << Utf16ToUtf8(amounts[amounts.size() - 2]) << "\n"
                                                                          << log;
}

// What the deltas of a large entry meet, one row each: the release before changed 4 KiB of
// it in one place, and publish wrote that chunk as a delta against the chunk it replaced.
enum class DeltaClient {
    OnTheReleaseBefore,
    TwoReleasesBack,    // skipped a release that changed another place of the file
    EditedAtTheChange,  // the installed file differs where the delta's reference lies
    EditedElsewhere,    // the installed file differs in a chunk the release did not change
};

struct DeltaCase {
    const char* name;
    DeltaClient client;
    const char* fault = ""; // on the delta file's requests
    int after = 0;          // its requests served before the fault (the first fetches its index)
    int times = 0;
    bool deltaUsed = true;  // the entry's changed chunk came as its delta
    // The pack's index was fetched: not by a client on the release before, whose installed
    // file the delta file's changes start from, unless the delta file's index failed.
    bool packIndex = true;
    // The server answers every range with the whole file: the entry comes as its object.
    bool ignoreRange = false;
    // The pack laid out in chunk objects: its table instead of its index, the objects'
    // ranges instead of its own.
    bool chunkObjects = false;
    // The release inserts 1 KiB beside its change too: the installed file's size differs
    // from the new one's, so the check takes it for the release before without reading it.
    bool grows = false;
};

class DeltaTest : public TransferFaultFixture, public ::testing::WithParamInterface<DeltaCase> {
protected:
    static constexpr const char* LastTime = "41D0000000000002";

    DeltaTest() : TransferFaultFixture(ServerKind::PhpBuiltIn, 1, true, NewRelease::LeftToTheTest)
    {
        const DeltaClient client = GetParam().client;
        std::string big = ReadTextFile(dir / "install/data/big.bin");
        if (client == DeltaClient::TwoReleasesBack) {
            big.replace(big.size() / 5, 4096, std::string(4096, 'y'));
            WriteTextFile(dir / "game/data/big.bin", big);
            Publish(NewTime);
        }
        big.replace(big.size() / 2, 4096, std::string(4096, 'x'));
        if (GetParam().grows)
            big.insert(big.size() / 2 + 8192, std::string(1024, 'w'));
        WriteTextFile(dir / "game/data/big.bin", big);
        Publish(client == DeltaClient::TwoReleasesBack ? LastTime : NewTime, true, GetParam().chunkObjects);
        if (client == DeltaClient::EditedAtTheChange || client == DeltaClient::EditedElsewhere) {
            std::string installed = ReadTextFile(dir / "install/data/big.bin");
            const size_t at = client == DeltaClient::EditedAtTheChange ? installed.size() / 2 + 100 : installed.size() * 4 / 5;
            installed.replace(at, 100, std::string(100, 'z'));
            WriteTextFile(dir / "install/data/big.bin", installed);
        }
    }

    // The list's delta of the large entry, as "/packs/<64 hex>".
    std::string DeltaName() const
    {
        const std::string list = ReadTextFile(dir / "release/files.xml");
        const size_t at = list.find(" delta=\"");
        return at == std::string::npos ? std::string() : "/packs/" + list.substr(at + 8, 64);
    }
};

TEST_P(DeltaTest, APatchFromDeltasEndsInstalledAndIdentical)
{
    const DeltaCase& c = GetParam();
    const std::string delta = DeltaName();
    ASSERT_FALSE(delta.empty()) << "publish wrote no delta";
    const auto server = FaultyServer(c.fault, c.times, "#^" + delta + "$#",
                                     {"UPDATER_FAULT_AFTER=" + std::to_string(c.after),
                                      c.ignoreRange ? "UPDATER_IGNORE_RANGE=1" : "UPDATER_IGNORE_RANGE=0"});
    const auto w = Run(server->Url(), PatientOptions());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_TRUE(presenter->Messages().empty()) << presenter->Messages()[0].text;
    ExpectNewRelease();
    const std::string log = ReadTextFile(dir / "requests.log");
    EXPECT_EQ(log.find("GET /data/big.bin.bz2 ") != std::string::npos, c.ignoreRange) << log;
    const auto& amounts = w->downloadLabel.captions;
    ASSERT_GE(amounts.size(), 2u);
    EXPECT_NE(amounts[amounts.size() - 2].find(u"(100%)"), String::npos) << Utf16ToUtf8(amounts[amounts.size() - 2]);
    if (c.ignoreRange)
        return;
    // A delta's range is any but its index's, which starts at 0.
    const auto requests = Requests();
    const bool deltaFetched = std::any_of(requests.begin(), requests.end(), [&](const std::string& line) {
        return line.starts_with("GET " + delta + " ") && line.find("bytes=0-") == std::string::npos;
    });
    EXPECT_EQ(deltaFetched, c.deltaUsed || c.after > 0) << log;
    // Without a usable delta the changed chunk comes from the pack: a request for ranges of
    // the pack beyond its index. A client two releases back gets the chunk the release it
    // skipped changed as a delta too (against the chunk it holds).
    const std::string chunks = c.chunkObjects ? "GET /chunks/" : "GET /packs/";
    const bool chunksFetched = std::any_of(requests.begin(), requests.end(), [&](const std::string& line) {
        return line.starts_with(chunks) && !line.starts_with("GET " + delta + " ") && (c.chunkObjects || line.find("bytes=0-") == std::string::npos);
    });
    EXPECT_EQ(chunksFetched, !c.deltaUsed || (c.client != DeltaClient::OnTheReleaseBefore && c.client != DeltaClient::TwoReleasesBack))
        << log;
    const std::string index = c.chunkObjects ? "GET /tables/" : "GET /packs/";
    const bool packIndexFetched = std::any_of(requests.begin(), requests.end(), [&](const std::string& line) {
        return line.starts_with(index) && !line.starts_with("GET " + delta + " ") && line.find("bytes=0-") != std::string::npos;
    });
    EXPECT_EQ(packIndexFetched, c.packIndex) << log;
}

// What the delta of a small entry meets, one row each: the release before edited 512 bytes of
// data/b.bin, and publish put that edit as a delta into a delta bundle, which the faults
// meet; whatever they do, the entry ends installed, from its delta or else from its pack in
// its bundle.
enum class SmallDeltaClient {
    OnTheReleaseBefore,
    TwoReleasesBack, // skipped a release that edited another place of the file
    LocallyEdited,   // the installed file is not the release before's
};

struct SmallDeltaCase {
    const char* name;
    SmallDeltaClient client;
    const char* fault = ""; // on the delta bundle's requests
    int times = 0;
    bool deltaUsed = true; // b.bin was made from its delta, not fetched from its bundle
    // The server answers every range with the whole file: the delta bundle is read from its
    // start.
    bool ignoreRange = false;
};

class SmallDeltaTest : public TransferFaultFixture, public ::testing::WithParamInterface<SmallDeltaCase> {
protected:
    static constexpr const char* LastTime = "41D0000000000002";

    SmallDeltaTest() : TransferFaultFixture(ServerKind::PhpBuiltIn, 0, true, NewRelease::LeftToTheTest)
    {
        const SmallDeltaClient client = GetParam().client;
        std::string b = ReadTextFile(dir / "install/data/b.bin");
        if (client == SmallDeltaClient::TwoReleasesBack) {
            b.replace(1000, 512, std::string(512, 'y'));
            WriteTextFile(dir / "game/data/b.bin", b);
            Publish(NewTime);
        }
        b.replace(b.size() / 2, 512, std::string(512, 'x'));
        WriteTextFile(dir / "game/data/b.bin", b);
        Publish(client == SmallDeltaClient::TwoReleasesBack ? LastTime : NewTime);
        if (client == SmallDeltaClient::LocallyEdited) {
            std::string installed = ReadTextFile(dir / "install/data/b.bin");
            installed.replace(installed.size() * 3 / 4, 100, std::string(100, 'z'));
            WriteTextFile(dir / "install/data/b.bin", installed);
        }
    }

    // An attribute of b.bin's entry in the list.
    std::string Attribute(const std::string& name) const
    {
        const std::string list = ReadTextFile(dir / "release/files.xml");
        std::smatch found;
        const std::regex entry("<[^>]*b\\.bin\"[^>]*>");
        if (!std::regex_search(list, found, entry))
            return {};
        const std::string element = found.str();
        const std::regex value(" " + name + "=\"([^\"]*)\"");
        return std::regex_search(element, found, value) ? found[1].str() : std::string();
    }
};

TEST_P(SmallDeltaTest, ASmallEntryFromItsDeltaEndsInstalledAndIdentical)
{
    const SmallDeltaCase& c = GetParam();
    const std::string deltaBundle = Attribute("deltabundle");
    ASSERT_EQ(deltaBundle.size(), 64u) << "publish put no delta of b.bin into a delta bundle";
    const std::string packBundle = "/bundles/" + Attribute("bundle");
    const uint64_t packAt = std::stoull(Attribute("bundleoffset"));
    const auto server = FaultyServer(c.fault, c.times, "#^/bundles/" + deltaBundle + "$#",
                                     {c.ignoreRange ? "UPDATER_IGNORE_RANGE=1" : "UPDATER_IGNORE_RANGE=0"});
    const auto w = Run(server->Url(), PatientOptions());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_TRUE(presenter->Messages().empty()) << presenter->Messages()[0].text;
    ExpectNewRelease();
    const std::string log = ReadTextFile(dir / "requests.log");
    EXPECT_EQ(log.find("GET /bundles/" + deltaBundle + " ") != std::string::npos, c.client == SmallDeltaClient::OnTheReleaseBefore)
        << log;
    EXPECT_EQ(log.find("GET /data/b.bin.bz2 "), std::string::npos) << log;
    // Without its delta, b.bin's pack comes by a range of its bundle.
    bool packFetched = false;
    std::istringstream lines(log);
    const std::regex range("bytes=([0-9]+)-([0-9]+)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (line.starts_with("GET " + packBundle + " ") && std::regex_search(line, found, range))
            packFetched = packFetched || (std::stoull(found[1].str()) <= packAt && packAt <= std::stoull(found[2].str()));
    }
    EXPECT_EQ(packFetched, !c.deltaUsed) << log;
    const auto& amounts = w->downloadLabel.captions;
    ASSERT_GE(amounts.size(), 2u);
    EXPECT_NE(amounts[amounts.size() - 2].find(u"(100%)"), String::npos) << Utf16ToUtf8(amounts[amounts.size() - 2]);
}

// A run that ended while it wrote a large entry from its pack (killed, or closed) left the
// part it wrote, in the file's order: the next run takes its chunks and fetches the rest.
class PackResumeTest : public TransferFaultFixture {
protected:
    PackResumeTest() : TransferFaultFixture(ServerKind::PhpBuiltIn, 1, true) {}
};

TEST_F(PackResumeTest, APartLeftByAnEarlierRunIsTakenUp)
{
    const std::string fresh = ReadTextFile(dir / "game/data/big.bin");
    WriteTextFile(dir / "install/data/big.bin.updater-part", fresh.substr(0, fresh.size() * 4 / 5));
    fs::remove(dir / "install/data/big.bin");
    const ReleaseServer server = Serve();
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_TRUE(presenter->Messages().empty()) << presenter->Messages()[0].text;
    ExpectNewRelease();
    // The total is what the run fetched: the small entries' objects, the pack's index and its
    // last fifth (Noise hardly compresses, so a fifth of the pack is about a fifth of the file).
    const auto& amounts = w->downloadLabel.captions;
    ASSERT_GE(amounts.size(), 2u);
    const String& last = amounts[amounts.size() - 2];
    const size_t of = last.find(u" of ");
    ASSERT_NE(of, String::npos) << Utf16ToUtf8(last);
    const double megabytes = std::stod(Utf16ToUtf8(last.substr(of + 4)));
    EXPECT_LT(megabytes * 1e6, static_cast<double>(LargeEntrySize) * 0.3) << Utf16ToUtf8(last);
    // The status line said which entry was patched.
    const auto& statuses = w->statusLabel.captions;
    EXPECT_NE(std::find_if(statuses.begin(), statuses.end(), [](const String& s) { return s.find(u"big.bin") != String::npos && s.find(u"Patching") == 0; }),
              statuses.end());
    // Under its own Tag, so that a language switch rebuilds the same text.
    const auto& tags = w->statusLabel.tags;
    EXPECT_NE(std::find(tags.begin(), tags.end(), -MsgPatching), tags.end());
}

// A list may name any length for a pack's index: one longer than a reader takes, or not
// a whole number of entries, is never asked for (a hostile server would otherwise fill the
// memory with it), and the entry comes as its object.
TEST_F(PackResumeTest, AnIndexLongerThanAReaderTakesIsNeverAskedFor)
{
    const std::string list = ReadTextFile(dir / "release/files.xml");
    for (const char* bounds : {"packsize=\"4000000000\" packindex=\"3999999999\"", "packsize=\"4000000000\" packindex=\"21\""}) {
        SCOPED_TRACE(bounds);
        const std::string edited = std::regex_replace(list, std::regex("packsize=\"[0-9]+\" packindex=\"[0-9]+\""), bounds);
        ASSERT_NE(edited, list);
        WriteTextFile(dir / "release/files.xml", edited);
        fs::remove(dir / "requests.log");
        fs::remove(dir / "install/data/big.bin");
        const auto server = FaultyServer("", 0);
        const auto w = Run(server->Url());
        EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
        EXPECT_TRUE(presenter->Messages().empty()) << presenter->Messages()[0].text;
        ExpectNewRelease();
        const std::string log = ReadTextFile(dir / "requests.log");
        EXPECT_EQ(log.find("/packs/"), std::string::npos) << log;
        EXPECT_NE(log.find("GET /data/big.bin.bz2 "), std::string::npos) << log;
    }
}

// A run that ends in the middle of a large entry's bzip2 object (an outage outlasting its
// patience) keeps the compressed bytes that came; the next run decodes them again and asks
// for the rest only. Bytes of no use any more (damaged, of the entry's earlier release, of
// an object the server has replaced, of an entry the list no longer has) go, and the object
// comes whole, as it does from a server that ignores the range: no box tells of it, and
// nothing is left behind.
enum class KeptChange { None, Damaged, DamagedAtItsEnd, NewRelease, EntryLeftTheList, ObjectReplaced, RangeIgnored };
enum class ObjectComes { Rest, Whole, Not };

struct KeptCase {
    const char* name;
    KeptChange change;
    ObjectComes comes;
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeptStreamTest : public TransferFaultFixture, public ::testing::WithParamInterface<KeptCase> {
protected:
    KeptStreamTest() : TransferFaultFixture(ServerKind::NginxStatic, 1) {}
};

TEST_P(KeptStreamTest, ALaterRunTakesUpOnlyBytesOfUse)
{
    const KeptCase& c = GetParam();
    const auto object = static_cast<int64_t>(fs::file_size(dir / "release/data/big.bin.bz2"));
    {
        const ReleaseServer server = Serve();
        const OutageRelay relay(server.Port(), object * 3 / 4, std::chrono::milliseconds(1500));
        TransferOptions options = PatientOptions();
        options.retryFor = std::chrono::milliseconds(300);
        EXPECT_EQ(Run(relay.Url(), options)->statusLabel.Tag(), MsgCouldNotUpdate);
        EXPECT_TRUE(relay.OutageBegan());
    }
    const std::vector<std::string> kept = FilesUnder(dir / "install/.updater-kept");
    ASSERT_EQ(kept.size(), 1u);
    const fs::path keptFile = dir / ("install/.updater-kept/" + kept[0]);
    // Less than the relay passed on when a slow machine had not read it all at the cut.
    const auto keptBytes = static_cast<int64_t>(fs::file_size(keptFile));
    ASSERT_GT(keptBytes, object / 8);
    EXPECT_FALSE(fs::exists(dir / "install/data/big.bin.updater-part"));

    switch (c.change) {
    case KeptChange::Damaged: {
        std::string bytes = ReadTextFile(keptFile);
        bytes[bytes.size() / 2] ^= 1;
        WriteTextFile(keptFile, bytes);
        break;
    }
    case KeptChange::DamagedAtItsEnd: {
        // In the block the kept bytes end in: its check comes with the rest from the server.
        std::string bytes = ReadTextFile(keptFile);
        bytes[bytes.size() - 16] ^= 1;
        WriteTextFile(keptFile, bytes);
        break;
    }
    case KeptChange::NewRelease:
        WriteTextFile(dir / "game/data/big.bin", Noise(LargeEntrySize, 77));
        Publish("41D0000000000002");
        break;
    case KeptChange::EntryLeftTheList:
        fs::remove(dir / "game/data/big.bin");
        dataFiles.erase(std::find(dataFiles.begin(), dataFiles.end(), "data/big.bin"));
        Publish("41D0000000000002");
        break;
    case KeptChange::ObjectReplaced:
        // The same bytes, published anew: the server's validator changes with its date.
        fs::last_write_time(dir / "release/data/big.bin.bz2", fs::last_write_time(dir / "release/data/big.bin.bz2") - std::chrono::hours(1));
        break;
    case KeptChange::None:
    case KeptChange::RangeIgnored:
        break;
    }
    presenter.reset();
    presenter = std::make_unique<RecordingPresenter>();
    std::unique_ptr<ReleaseServer> server = c.change == KeptChange::RangeIgnored
                                                ? FaultyServer("", 0, "", {"UPDATER_IGNORE_RANGE=1"})
                                                : std::make_unique<ReleaseServer>(dir / "release", kind);
    const OutageRelay relay(server->Port(), 0, std::chrono::milliseconds(0));
    const auto w = Run(relay.Url(), PatientOptions());
    // Without the large entry, what the first run left to fetch may be nothing.
    if (c.comes != ObjectComes::Not || w->statusLabel.Tag() != MsgUpToDate) {
        EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    }
    for (const RecordedMessage& message : presenter->Messages())
        ADD_FAILURE() << message.caption << ": " << message.text;
    EXPECT_TRUE(presenter->Questions().empty());
    ExpectNewRelease();

    const int64_t sent = relay.Sent();
    switch (c.comes) {
    case ObjectComes::Rest:
        // The rest, and the small entries the first run may not have finished.
        EXPECT_LT(sent, object - keptBytes / 2) << sent << " sent for an object of " << object << ", " << keptBytes << " kept";
        break;
    case ObjectComes::Whole:
        EXPECT_GT(sent, object) << sent << " sent for an object of " << object;
        break;
    case ObjectComes::Not:
        EXPECT_LT(sent, object / 4) << sent << " sent for an object of " << object;
        return;
    }
    // The amount ends at the whole of what this run fetched.
    const auto& amounts = w->downloadLabel.captions;
    ASSERT_GE(amounts.size(), 2u);
    EXPECT_NE(amounts[amounts.size() - 2].find(u"(100%)"), String::npos) << Utf16ToUtf8(amounts[amounts.size() - 2]);
}

INSTANTIATE_TEST_SUITE_P(
    Kept, KeptStreamTest,
    ::testing::Values(KeptCase{"TakenUp", KeptChange::None, ObjectComes::Rest},
                      KeptCase{"Damaged", KeptChange::Damaged, ObjectComes::Whole},
                      KeptCase{"DamagedAtItsEnd", KeptChange::DamagedAtItsEnd, ObjectComes::Whole},
                      KeptCase{"OfTheEntrysEarlierRelease", KeptChange::NewRelease, ObjectComes::Whole},
                      KeptCase{"OfAnEntryNoLongerListed", KeptChange::EntryLeftTheList, ObjectComes::Not},
                      KeptCase{"ObjectReplacedOnTheServer", KeptChange::ObjectReplaced, ObjectComes::Whole},
                      KeptCase{"RangeIgnored", KeptChange::RangeIgnored, ObjectComes::Whole}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Packs, PackFaultTest,
    ::testing::Values(PackFaultCase{"Patched", "", 0, 0, false, false},
                      PackFaultCase{"IndexCutOnce", "cut", 0, 1, false, false},
                      PackFaultCase{"ChunksCutOnce", "cut", 1, 1, false, false},
                      PackFaultCase{"DamagedIndex", "corrupt", 0, 1, false, true},
                      // A chunk damaged on the way comes again alone; one that keeps
                      // coming damaged gives the pack up.
                      PackFaultCase{"DamagedChunk", "corrupt", 1, 1, false, false},
                      PackFaultCase{"DamagedChunkEveryTime", "corrupt", 1, 99, false, true},
                      PackFaultCase{"ChunksCutEveryTime", "cut", 1, 99, false, true},
                      PackFaultCase{"RangeNotSatisfiable", "status416", 1, 1, false, true},
                      PackFaultCase{"RangesIgnored", "", 0, 0, true, true},
                      PackFaultCase{"SeveralRangesPatched", "", 0, 0, false, false, 3},
                      PackFaultCase{"SeveralRangesCutOnce", "cut", 1, 1, false, false, 3},
                      PackFaultCase{"SeveralRangesCutEveryTime", "cut", 1, 99, false, true, 3},
                      // The same pack laid out in chunk objects: the table and the objects'
                      // ranges meet the faults the pack's index and ranges meet.
                      PackFaultCase{"ObjectsPatched", "", 0, 0, false, false, 1, true},
                      PackFaultCase{"ObjectsTableCutOnce", "cut", 0, 1, false, false, 1, true},
                      PackFaultCase{"ObjectsDamagedTable", "corrupt", 0, 1, false, true, 1, true},
                      PackFaultCase{"ObjectsDamagedChunk", "corrupt", 1, 1, false, false, 1, true},
                      PackFaultCase{"ObjectsRangesIgnored", "", 0, 0, true, true, 1, true},
                      PackFaultCase{"ObjectsSeveralRangesCutOnce", "cut", 1, 1, false, false, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Deltas, DeltaTest,
    ::testing::Values(DeltaCase{"ReferencePresent", DeltaClient::OnTheReleaseBefore, "", 0, 0, true, false},
                      DeltaCase{"TwoReleasesBack", DeltaClient::TwoReleasesBack},
                      DeltaCase{"ReferenceDamaged", DeltaClient::EditedAtTheChange, "", 0, 0, false},
                      DeltaCase{"LocallyEditedFile", DeltaClient::EditedElsewhere},
                      DeltaCase{"GrownOnTheReleaseBefore", DeltaClient::OnTheReleaseBefore, "", 0, 0, true, false, false, false, true},
                      // Taken for the release before by its size, it is not: the result's digest
                      // tells, and the pack's own way follows.
                      DeltaCase{"GrownLocallyEditedFile", DeltaClient::EditedElsewhere, "", 0, 0, true, true, false, false, true},
                      DeltaCase{"DeltaIndexDamagedOnce", DeltaClient::OnTheReleaseBefore, "corrupt", 0, 1, true},
                      DeltaCase{"DeltaIndexDamagedTwice", DeltaClient::OnTheReleaseBefore, "corrupt", 0, 2, false},
                      DeltaCase{"DeltaDamaged", DeltaClient::OnTheReleaseBefore, "corrupt", 1, 1, false, false},
                      DeltaCase{"DeltaCutOnce", DeltaClient::OnTheReleaseBefore, "cut", 1, 1, true, false},
                      DeltaCase{"DeltaCutEveryTime", DeltaClient::OnTheReleaseBefore, "cut", 1, 99, false, false},
                      DeltaCase{"DeltaNotSatisfiable", DeltaClient::OnTheReleaseBefore, "status416", 1, 1, false, false},
                      DeltaCase{"RangesIgnored", DeltaClient::OnTheReleaseBefore, "", 0, 0, false, false, true},
                      // The pack laid out in chunk objects: the deltas as before, the chunks they
                      // leave from the objects, through the table.
                      DeltaCase{"ObjectsReferencePresent", DeltaClient::OnTheReleaseBefore, "", 0, 0, true, false, false, true},
                      DeltaCase{"ObjectsLocallyEditedFile", DeltaClient::EditedElsewhere, "", 0, 0, true, true, false, true},
                      // A delta that does not make its chunk: the table is fetched then, for that chunk.
                      DeltaCase{"ObjectsDeltaDamaged", DeltaClient::OnTheReleaseBefore, "corrupt", 1, 1, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SmallDeltas, SmallDeltaTest,
    ::testing::Values(SmallDeltaCase{"ReferencePresent", SmallDeltaClient::OnTheReleaseBefore},
                      SmallDeltaCase{"TwoReleasesBack", SmallDeltaClient::TwoReleasesBack, "", 0, false},
                      SmallDeltaCase{"LocallyEditedFile", SmallDeltaClient::LocallyEdited, "", 0, false},
                      SmallDeltaCase{"DeltaDamaged", SmallDeltaClient::OnTheReleaseBefore, "corrupt", 99, false},
                      SmallDeltaCase{"DeltaCutOnce", SmallDeltaClient::OnTheReleaseBefore, "cut", 1, true},
                      SmallDeltaCase{"DeltaCutEveryTime", SmallDeltaClient::OnTheReleaseBefore, "cut", 99, false},
                      SmallDeltaCase{"DeltaNotSatisfiable", SmallDeltaClient::OnTheReleaseBefore, "status416", 1, false},
                      SmallDeltaCase{"RangesIgnored", SmallDeltaClient::OnTheReleaseBefore, "", 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Ranges, LargeFileResumeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RangeIgnored" : "RangeHonoured"; });

INSTANTIATE_TEST_SUITE_P(Servers, TransferFaultTest, ::testing::ValuesIn(AllServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });
