// The player's download hours: what each minute of the day says (a fake clock), what
// updater.ini says of them, and a run that follows them: in an hour of waiting it does not
// download, and a download under way stops at the edge of such hours, or takes the lower
// limit of the other hours at once.
#include "Units/engine/report/DownloadSchedule.h"

#include "Units/engine/run/DownloaderThread.h"
#include "Units/engine/run/DownloaderThreadWait.h"
#include "Units/engine/run/UpdaterIni.h"
#include "Units/engine/texts/EveryPlayerMessages.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

constexpr QuietHours NightOnly{.scheduled = true, .fullFrom = 1, .fullTo = 7, .otherRate = 0};
constexpr QuietHours PastMidnight{.scheduled = true, .fullFrom = 22, .fullTo = 6, .otherRate = 50000};

TEST(DownloadSchedule, EachMinuteOfTheDay)
{
    const struct {
        QuietHours hours;
        int64_t baseRate;
        int minute;
        ScheduledSpeed speed;
    } cases[] = {
        {QuietHours(), 0, 12 * 60, {.wait = false, .rate = 0, .nextChange = -1}},
        {QuietHours(), 300000, 3 * 60, {.wait = false, .rate = 300000, .nextChange = -1}},
        {NightOnly, 0, 0 * 60 + 59, {.wait = true, .rate = 0, .nextChange = 60}},
        {NightOnly, 0, 1 * 60, {.wait = false, .rate = 0, .nextChange = 7 * 60}},
        {NightOnly, 200000, 6 * 60 + 59, {.wait = false, .rate = 200000, .nextChange = 7 * 60}},
        {NightOnly, 200000, 7 * 60, {.wait = true, .rate = 0, .nextChange = 60}},
        {NightOnly, 0, 23 * 60 + 59, {.wait = true, .rate = 0, .nextChange = 60}},
        {PastMidnight, 0, 21 * 60 + 59, {.wait = false, .rate = 50000, .nextChange = 22 * 60}},
        {PastMidnight, 0, 22 * 60, {.wait = false, .rate = 0, .nextChange = 6 * 60}},
        {PastMidnight, 0, 0, {.wait = false, .rate = 0, .nextChange = 6 * 60}},
        {PastMidnight, 0, 5 * 60 + 59, {.wait = false, .rate = 0, .nextChange = 6 * 60}},
        {PastMidnight, 0, 6 * 60, {.wait = false, .rate = 50000, .nextChange = 22 * 60}},
        // The lower of the player's limit and the other hours' one.
        {PastMidnight, 20000, 12 * 60, {.wait = false, .rate = 20000, .nextChange = 22 * 60}},
        {PastMidnight, 900000, 12 * 60, {.wait = false, .rate = 50000, .nextChange = 22 * 60}},
        {PastMidnight, 900000, 23 * 60, {.wait = false, .rate = 900000, .nextChange = 6 * 60}},
    };
    for (const auto& c : cases) {
        const ScheduledSpeed speed = SpeedAt(c.hours, c.baseRate, c.minute);
        const std::string at = FullSpeedHoursText(c.hours) + " at " + MinuteText(c.minute);
        EXPECT_EQ(speed.wait, c.speed.wait) << at;
        EXPECT_EQ(speed.rate, c.speed.rate) << at;
        EXPECT_EQ(speed.nextChange, c.speed.nextChange) << at;
    }
}

TEST(DownloadSchedule, WhatUpdaterIniSaysOfTheHours)
{
    const struct {
        const char* text;
        QuietHours hours;
        bool meteredAsk;
    } cases[] = {
        {"[updater]\nfull_speed_hours=1-7\n", NightOnly, false},
        {"[updater]\nfull_speed_hours=1-7\nother_hours=wait\n", NightOnly, false},
        {"[updater]\nother_hours=50000\nfull_speed_hours=22-6\nmetered=ask\n", PastMidnight, true},
        {"[updater]\nfull_speed_hours=1-7\nother_hours=9999\n", NightOnly, false}, // below the lowest limit: wait
        {"[updater]\nfull_speed_hours=7-7\n", QuietHours(), false},
        {"[updater]\nfull_speed_hours=1-24\n", QuietHours(), false},
        {"[updater]\nfull_speed_hours=1..7\n", QuietHours(), false},
        {"[updater]\nfull_speed_hours=-7\n", QuietHours(), false},
        {"[updater]\nother_hours=wait\n", QuietHours(), false},
        {"[updater]\nmetered=yes\n", QuietHours(), false},
        {"full_speed_hours=1-7\nmetered=ask\n", QuietHours(), false}, // outside the section
    };
    for (const auto& c : cases) {
        const UpdaterIni ini = ParseUpdaterIni(c.text);
        EXPECT_EQ(ini.hours, c.hours) << c.text;
        EXPECT_EQ(ini.meteredAsk, c.meteredAsk) << c.text;
        // What is written reads back the same.
        EXPECT_EQ(ParseUpdaterIni(UpdaterIniText(ini)), ini) << c.text;
    }
}

// The next release's pre-download starts only when neither the hours nor a metered
// connection (with metered=ask) say to wait.
TEST(DownloadSchedule, ThePreDownloadWaitsAsTheUpdateDoes)
{
    const struct {
        int minute;
        bool metered;
        bool stageOnMetered;
        bool stages;
    } cases[] = {
        {3 * 60, false, false, true},
        {3 * 60, true, true, true},
        {3 * 60, true, false, false},
        {12 * 60, false, true, false},
        {12 * 60, true, true, false},
    };
    for (const auto& c : cases) {
        DownloadSettings settings;
        settings.schedule = std::make_shared<DownloadSchedule>(NightOnly, 0, [&c] { return c.minute; });
        settings.meteredConnection = [&c] { return c.metered; };
        settings.stageOnMetered = c.stageOnMetered;
        EXPECT_EQ(MayStageNow(settings), c.stages) << MinuteText(c.minute) << " metered " << c.metered << " allowed " << c.stageOnMetered;
    }
}

// A release of one file that takes a few seconds at the lowest limit.
class ScheduledRunTest : public ::testing::Test {
protected:
    ScheduledRunTest()
    {
        WriteTextFile(dir / "game/game", "#!/bin/sh\n");
        WriteTextFile(dir / "game/data/big.dat", Noise(120000, 7));
        PublishRelease(dir / "game", dir / "release");
        std::filesystem::create_directories(dir / "install");
        cwd = std::make_unique<WorkingDirectory>(dir / "install");
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    // One start-up run whose schedule reads the fake clock, with the player's limit
    // baseRate; the rate limit it follows is limit.
    FinishedRun Run(RecordingWindow& window, const QuietHours& hours, const std::shared_ptr<RateLimit>& limit, int64_t baseRate = 0)
    {
        DownloadSettings settings = window.Settings(server->Url(), GamePathFromExecutable(dir / "install", "game"));
        settings.rateLimit = limit;
        settings.schedule = std::make_shared<DownloadSchedule>(hours, baseRate, [this] { return minute.load(); });
        return RunUpdate(settings, storedTime);
    }

    bool Installed(const std::string& path) const { return std::filesystem::exists(dir / ("install/" + path)); }

    TempFolder dir;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<ReleaseServer> server;
    RecordingPresenter presenter;
    int64_t storedTime = 0;
    std::atomic<int> minute{12 * 60};
};

TEST_F(ScheduledRunTest, InAnHourOfWaitingTheRunChecksTheListAndEndsWithStartEnabled)
{
    RecordingWindow window;
    const FinishedRun run = Run(window, NightOnly, std::make_shared<RateLimit>());
    EXPECT_EQ(run.outcome, RunOutcome::Postponed);
    EXPECT_FALSE(Installed("data/big.dat"));
    EXPECT_EQ(window.statusLabel.Tag(), -MsgHoursWait);
    EXPECT_EQ(window.statusLabel.Caption(), u"Downloads wait until 01:00.");
    EXPECT_EQ(window.startButton.states, (std::vector<bool>{false, true}));
    EXPECT_TRUE(presenter.Questions().empty());
    EXPECT_EQ(storedTime, 0) << "the list is not recorded as installed";

    minute = 3 * 60;
    RecordingWindow night;
    EXPECT_EQ(Run(night, NightOnly, std::make_shared<RateLimit>()).outcome, RunOutcome::MayStart);
    EXPECT_TRUE(Installed("data/big.dat"));
}

// The download keeps to the lowest limit (12 s for the file), the player's or the other
// hours'; the clock then reaches an edge while the file comes: of hours of waiting, or of
// full speed.
TEST_F(ScheduledRunTest, ADownloadUnderWayFollowsTheEdgeOfTheHoursWithinASecond)
{
    const QuietHours dayAtLowRate{.scheduled = true, .fullFrom = 1, .fullTo = 7, .otherRate = MinRateLimit};
    for (const bool toWaiting : {true, false}) {
        const QuietHours hours = toWaiting ? QuietHours{.scheduled = true, .fullFrom = 11, .fullTo = 13, .otherRate = 0} : dayAtLowRate;
        std::filesystem::remove(dir / "install/data/big.dat");
        storedTime = 0;
        minute = 12 * 60;
        auto limit = std::make_shared<RateLimit>(MinRateLimit);
        std::chrono::steady_clock::time_point edge;
        std::atomic<int64_t> rateAfterEdge{-1};
        std::thread clock([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            edge = std::chrono::steady_clock::now();
            // Waiting from 13:00 on; or from 1:00, full speed.
            minute = toWaiting ? 13 * 60 : 3 * 60;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            rateAfterEdge = limit->Rate();
        });
        RecordingWindow window;
        const FinishedRun run = Run(window, hours, limit, toWaiting ? MinRateLimit : 0);
        const double afterEdge = std::chrono::duration<double>(std::chrono::steady_clock::now() - edge).count();
        clock.join();
        if (toWaiting) {
            EXPECT_EQ(run.outcome, RunOutcome::Postponed);
            EXPECT_LT(afterEdge, 1.0) << "stopped within a second of the edge";
            EXPECT_FALSE(Installed("data/big.dat"));
            EXPECT_FALSE(Installed("data/big.dat.updater-part")) << "nothing half written is left";
            EXPECT_EQ(window.statusLabel.Caption(), u"Downloads wait until 11:00.");
            EXPECT_EQ(window.startButton.states.back(), true);
        } else {
            EXPECT_EQ(run.outcome, RunOutcome::MayStart);
            EXPECT_EQ(rateAfterEdge.load(), 0) << "full speed at once";
            EXPECT_LT(afterEdge, 3.0) << "the rest of the file came at full speed";
            EXPECT_TRUE(Installed("data/big.dat"));
        }
    }
}

} // namespace
