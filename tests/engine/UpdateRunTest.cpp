// Update runs against the reference endpoint (php -S) serving a release made by publish.
#include "Units/engine/run/DownloaderThread.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

namespace {

// Sixteen hex digits without a "0x" prefix, the form handed to the publisher.
// MalformedTimestampAbortsTheRun replaces exactly 16 characters, so the length must stay the same.
// NewerTime is larger by one, the smallest step that has to count as newer.
constexpr const char* ReleaseTime = "41D0000000000000";
constexpr const char* NewerTime = "41D0000000000001";

int64_t Time(const char* hex)
{
    return static_cast<int64_t>(std::stoull(hex, nullptr, 16));
}

// The expected content of data.dat: eight bytes, lowest first, whatever the byte order of the
// machine. ReleaseTime gives six zero bytes, then D0, then 41. The shift is done on an unsigned
// value and binds tighter than the mask, so each round keeps one byte.
std::string Bytes(int64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>(static_cast<uint64_t>(value) >> (8 * i) & 0xFF));
    return bytes;
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

class UpdateRunTest : public ::testing::Test {
protected:
    // The order matters: the game folder is filled before it is published, the install folder
    // exists before it becomes the working directory, and the release is there before the server
    // starts on it.
    UpdateRunTest()
    {
        WriteTextFile(dir / "game/game", "#!/bin/sh\necho game\n");
        WriteTextFile(dir / "game/data/level1.dat", std::string(300000, 'L'));
        WriteTextFile(dir / "game/data/sub/level2.dat", "level two");
        WriteTextFile(dir / "game/config.ini", "volume=3\n");
        WriteTextFile(dir / "game/optional/extra.txt", "extra");
        Publish(ReleaseTime);
        std::filesystem::create_directories(dir / "install");
        cwd = std::make_unique<WorkingDirectory>(dir / "install");
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    // Publishes the game folder as it is at the time of the call, so a test edits its files first
    // and then calls this again. Files under optional/ become the "other" entries, and config.ini
    // is marked to be installed once and then left to the player.
    void Publish(const char* timestamp)
    {
        PublishRelease(dir / "game", dir / "release", {"--other", "optional/*", "--once", "config.ini", "--timestamp", timestamp});
    }

    // One run with fresh views; returns them for inspection.
    std::unique_ptr<RecordingWindow> Run(bool fullCheck, int32_t entrySet, bool backup = false, std::string address = "")
    {
        auto window = std::make_unique<RecordingWindow>();
        DownloadSettings settings = window->Settings(address.empty() ? server->Url() : address, GamePathFromExecutable(dir / "install", "game"));
        settings.fullCheck = fullCheck;
        settings.entrySet = entrySet;
        settings.backup = backup;
        // The options are copied for each run, so a test has to change them before it calls Run.
        settings.transferOptions = options;
        // The run reads and updates the fixture's storedTime, so a second Run in the same test
        // starts from the time the first one recorded.
        RunUpdate(settings, storedTime);
        return window;
    }

    std::string Installed(const std::string& path) const { return ReadTextFile(dir / ("install/" + path)); }
    std::string Source(const std::string& path) const { return ReadTextFile(dir / ("game/" + path)); }

public:
    // The recorded button states are a whole history: {false, true} means disabled once and
    // enabled once, so a run that toggled a button more often would fail here too.
    static void ExpectFinished(const RecordingWindow& w, int32_t status)
    {
        EXPECT_EQ(w.statusLabel.Tag(), status);
        EXPECT_EQ(w.startButton.states, (std::vector<bool>{false, true}));
        EXPECT_EQ(w.fullCheckButton.states, (std::vector<bool>{false, true}));
        EXPECT_EQ(w.softCheckButton.states, (std::vector<bool>{false, true}));
        // Every run that ends, a failed one included, fills both bars.
        EXPECT_EQ(w.fileBar.Position(), 1);
        EXPECT_EQ(w.fileBar.Max(), 1);
        EXPECT_EQ(w.totalBar.Position(), 1);
        EXPECT_EQ(w.totalBar.Max(), 1);
        EXPECT_FALSE(w.downloadLabel.Visible());
        EXPECT_FALSE(w.speedLabel.Visible());
        EXPECT_EQ(w.downloadLabel.Caption(), u"");
        EXPECT_EQ(w.speedLabel.Caption(), u"");
    }

protected:
    // Members are destroyed in reverse order, so the server and the working directory are gone
    // before the folder they use. Both are pointers because they can only be made in the
    // constructor body, once their folders exist.
    TempFolder dir;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<ReleaseServer> server;
    RecordingPresenter presenter;
    // Zero is older than either test timestamp, so the first run of a test sees the manifest as
    // newer unless the test sets this itself.
    int64_t storedTime = 0;
    TransferOptions options;
};

TEST_F(UpdateRunTest, StartUpRunInstallsCriticalFilesAndRecordsTheTime)
{
    const auto w = Run(false, CriticalEntries);
    ExpectFinished(*w, MsgMayStart);
    const std::vector<int32_t>& tags = w->statusLabel.tags;
    // Stops the test here if the history is too short, since tags[0] is read next. MsgCheckingWait
    // is searched for because its position is not fixed.
    ASSERT_GE(tags.size(), 3u);
    EXPECT_EQ(tags[0], MsgDownloadingList);
    EXPECT_NE(std::find(tags.begin(), tags.end(), MsgCheckingWait), tags.end());
    EXPECT_EQ(w->statusLabel.Caption(), u"You may start the game");
    for (const char* path : {"game", "data/level1.dat", "data/sub/level2.dat", "config.ini"})
        EXPECT_EQ(Installed(path), Source(path)) << path;
    EXPECT_FALSE(Exists(dir / "install/optional/extra.txt"));
    EXPECT_EQ(Installed("data.dat"), Bytes(Time(ReleaseTime)));
    EXPECT_EQ(storedTime, Time(ReleaseTime));
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_TRUE(presenter.Exceptions().empty());

    // The same manifest again: nothing to do, and data.dat is not written again.
    std::filesystem::remove(dir / "install/data.dat");
    const auto again = Run(false, CriticalEntries);
    ExpectFinished(*again, MsgUpToDate);
    EXPECT_EQ(again->statusLabel.Caption(), u"All files are up to date");
    EXPECT_FALSE(Exists(dir / "install/data.dat"));
}

// The first run stores the release time, so the second finds the manifest no newer. The damaged
// level is fetched again, the player's config.ini stays although it differs from the release, and
// asking for a backup does not empty the backup folder.
TEST_F(UpdateRunTest, PlainCheckRepairsCriticalFilesButKeepsOnceFilesAndBackup)
{
    Run(false, CriticalEntries);
    WriteTextFile(dir / "install/data/level1.dat", "damaged");
    WriteTextFile(dir / "install/config.ini", "volume=11\n");
    WriteTextFile(dir / "install/backup/old.txt", "old");

    const auto w = Run(false, CriticalEntries, true); // backup asked for, manifest not newer
    ExpectFinished(*w, MsgMayStart);
    EXPECT_EQ(Installed("data/level1.dat"), Source("data/level1.dat"));
    EXPECT_EQ(Installed("config.ini"), "volume=11\n");
    EXPECT_TRUE(Exists(dir / "install/backup/old.txt"));
}

// data.dat is deleted so that a rewrite would show: the full check restores the missing game file,
// but an unchanged time is not recorded again.
TEST_F(UpdateRunTest, FullCheckWithUnchangedManifestKeepsDataDat)
{
    Run(false, CriticalEntries);
    std::filesystem::remove(dir / "install/game");
    std::filesystem::remove(dir / "install/data.dat");
    const auto w = Run(true, CriticalEntries);
    ExpectFinished(*w, MsgMayStart);
    EXPECT_EQ(Installed("game"), Source("game"));
    EXPECT_FALSE(Exists(dir / "install/data.dat"));
}

// The old backup goes but the folder itself remains. Compare
// PlainCheckRepairsCriticalFilesButKeepsOnceFilesAndBackup, where the same request with an
// unchanged manifest leaves old.txt in place.
TEST_F(UpdateRunTest, NewerManifestClearsTheBackupFolderAndIsRecorded)
{
    Run(false, CriticalEntries);
    WriteTextFile(dir / "install/backup/old.txt", "old");
    WriteTextFile(dir / "game/data/level1.dat", "level one, patched");
    Publish(NewerTime);

    const auto w = Run(false, CriticalEntries, true);
    ExpectFinished(*w, MsgMayStart);
    EXPECT_EQ(Installed("data/level1.dat"), "level one, patched");
    EXPECT_TRUE(Exists(dir / "install/backup"));
    EXPECT_FALSE(Exists(dir / "install/backup/old.txt"));
    EXPECT_EQ(Installed("data.dat"), Bytes(Time(NewerTime)));
    EXPECT_EQ(storedTime, Time(NewerTime));
}

TEST_F(UpdateRunTest, SoftCheckTakesOnlyTheOtherEntries)
{
    // Makes the manifest count as already known. No critical run came before, so a game file in
    // the install folder could only have come from this soft check.
    storedTime = Time(ReleaseTime);
    const auto w = Run(true, OtherEntries);
    ExpectFinished(*w, MsgMayStart);
    EXPECT_EQ(Installed("optional/extra.txt"), "extra");
    EXPECT_FALSE(Exists(dir / "install/game"));

    WriteTextFile(dir / "install/optional/extra.txt", "changed");
    const auto again = Run(true, OtherEntries);
    ExpectFinished(*again, MsgMayStart);
    EXPECT_EQ(Installed("optional/extra.txt"), "extra");
}

// With optional/ gone the manifest has no entries for a soft check. The result is "up to date"
// even though the critical files were never installed, and the newer time is still written to
// data.dat.
TEST_F(UpdateRunTest, SoftCheckOfCriticalOnlyManifestIsUpToDateAndRecordsNewerTime)
{
    std::filesystem::remove_all(dir / "game/optional");
    std::filesystem::remove_all(dir / "release");
    Publish(NewerTime);
    const auto w = Run(true, OtherEntries);
    ExpectFinished(*w, MsgUpToDate);
    EXPECT_EQ(Installed("data.dat"), Bytes(Time(NewerTime)));
}

TEST_F(UpdateRunTest, ServerNotReachableEndsWithCouldNotUpdate)
{
    const ClosedPort closed;
    // Short pauses and a half-second limit keep the retries from slowing the test.
    options.retryPauses = {std::chrono::milliseconds(100), std::chrono::milliseconds(100), std::chrono::milliseconds(100)};
    options.retryFor = std::chrono::milliseconds(500);
    const auto w = Run(false, CriticalEntries, false, closed.Url());
    ExpectFinished(*w, MsgCouldNotUpdate);
    EXPECT_EQ(w->statusLabel.Caption(), u"Could not update files");
    EXPECT_FALSE(Exists(dir / "install/data.dat"));
    // One box, in the player's words; libcurl's in its details.
    EXPECT_TRUE(presenter.Messages().empty());
    const auto questions = presenter.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, "Tervala");
    EXPECT_EQ(questions[0].text, "Could not download the update list: the server could not be reached.\n"
                                 "Check your internet connection and press Try again. If the server is busy, try again in a "
                                 "few minutes.");
    // 7 is libcurl's code for a failed connection, which a closed port produces.
    EXPECT_NE(questions[0].details.find("(libcurl error 7)"), std::string::npos) << questions[0].details;
}

// An aborted run skips the end of the run: the views stay as they were (the list's status,
// its text emptied) and the buttons disabled until the updater is started again.
void ExpectAborted(const RecordingWindow& w)
{
    EXPECT_EQ(w.statusLabel.Tag(), MsgDownloadingList);
    EXPECT_EQ(w.statusLabel.Caption(), u"");
    EXPECT_EQ(w.startButton.states, std::vector<bool>{false});
    EXPECT_EQ(w.fullCheckButton.states, std::vector<bool>{false});
    EXPECT_EQ(w.softCheckButton.states, std::vector<bool>{false});
}

// The page leaves two traces: a box from the XML parser, and an exception for the timestamp, which
// is just the "0x" prefix because the page supplies no digits.
TEST_F(UpdateRunTest, ErrorPageInsteadOfManifestAbortsTheRun)
{
    WriteTextFile(dir / "release/files.xml", "<html><body><h1>Not Found</h1></html>");
    const auto w = Run(false, CriticalEntries);
    ExpectAborted(*w);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error in XML file!");
    EXPECT_EQ(messages[0].text, "Start-end tags mismatch");
    EXPECT_EQ(presenter.Exceptions(), std::vector<std::string>{"'0x' is not a valid integer value"});
    EXPECT_FALSE(Exists(dir / "install/game"));
}

TEST_F(UpdateRunTest, MalformedTimestampAbortsTheRun)
{
    const std::string manifest = ReadTextFile(dir / "release/files.xml");
    std::string broken = manifest;
    // Only the last digit changes, to a letter that is not hexadecimal. The XML stays well formed,
    // so no message box is expected, only the exception.
    broken.replace(broken.find(ReleaseTime), 16, "41D000000000000G");
    WriteTextFile(dir / "release/files.xml", broken);
    const auto w = Run(false, CriticalEntries);
    ExpectAborted(*w);
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_EQ(presenter.Exceptions(), std::vector<std::string>{"'0x41D000000000000G' is not a valid integer value"});
}

TEST_F(UpdateRunTest, EntriesLeavingTheFolderOrWithBadHashesAreSkipped)
{
    std::string manifest = ReadTextFile(dir / "release/files.xml");
    // The first two entries have well-formed hashes and are wrong only in their paths, one with a
    // backslash and one with slashes. They are dropped without a message, so the single box
    // expected below belongs to "broken".
    const std::string extra = "<critical path=\"..\\escape\" hash=\"00000000000000000000000000000000\" size=\"1\" />"
                              "<critical path=\"data/../../escape\" hash=\"00000000000000000000000000000000\" size=\"1\" />"
                              "<critical path=\"broken\" hash=\"not-a-hash\" size=\"1\" />";
    manifest.insert(manifest.find("</files>"), extra);
    WriteTextFile(dir / "release/files.xml", manifest);
    const auto w = Run(false, CriticalEntries);
    ExpectFinished(*w, MsgMayStart);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error in XML file!");
    EXPECT_NE(messages[0].text.find("broken"), std::string::npos);
    // Both paths would end up here: from install, data/../../escape goes down one folder and up
    // two, which is the parent of install.
    EXPECT_FALSE(Exists(dir / "escape"));
    EXPECT_EQ(Installed("game"), Source("game"));
}

TEST(UpdateRunDeathTest, AddressWithoutTrailingSlashEndsTheProcessWithCode1)
{
    // In this style the child process runs the test again from its start instead of continuing
    // from a fork, which is the sounder choice when threads may exist. The expected text is a
    // regular expression matched against stderr, hence the escaped parentheses and question mark.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingWindow window;
    const DownloadSettings settings = window.Settings("http://127.0.0.1:1", "game");
    int64_t storedTime = 0;
    EXPECT_EXIT(RunUpdate(settings, storedTime), ::testing::ExitedWithCode(1),
        "Error: Address is not ending with \"/\"! \\(Did you use Packwright\\?\\)");
}

} // namespace
