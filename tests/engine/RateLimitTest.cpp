// The run's speed limit: the rates updater-cli takes, the budget that every transfer of a
// run draws from, and runs against the reference endpoint (php -S) that keep to it. Only
// lower bounds on time are checked: a run may always be slower than its limit.
#include "Units/engine/report/RateLimit.h"

#include "Units/engine/run/DownloaderThread.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(RateLimitText, WholeBytesThousandsOrMillionsAndNothingElse)
{
    const struct {
        const char* text;
        std::optional<int64_t> rate;
    } cases[] = {
        {"0", 0},
        {"500K", 500000},
        {"2M", 2000000},
        {"2m", 2000000},
        {"10k", 10000},
        {"10000", 10000},
        {"1500000", 1500000},
        {"0K", 0},
        {"1000000M", 1000000000000},
        {"9999", std::nullopt},      // below the lowest limit
        {"9K", std::nullopt},
        {"1000001M", std::nullopt},  // above the highest
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"M", std::nullopt},
        {"-1M", std::nullopt},
        {"+2M", std::nullopt},
        {"1.5M", std::nullopt},
        {"2MB", std::nullopt},
        {"2G", std::nullopt},
        {"2KM", std::nullopt},
        {" 2M", std::nullopt},
        {"2M ", std::nullopt},
        {"two", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRateLimit(c.text), c.rate) << '"' << c.text << '"';
}

// Four drawers of one budget together get the rate, not four times it: after the burst
// the budget starts with, every byte is earned at the rate.
TEST(RateLimitBudget, DrawersTogetherKeepToTheRate)
{
    constexpr int64_t Rate = 100000;
    constexpr int Drawers = 4;
    constexpr int Draws = 25;
    constexpr int64_t Chunk = 1000;
    RateLimit limit(Rate);
    const auto start = Clock::now();
    {
        std::vector<std::jthread> drawers;
        for (int d = 0; d < Drawers; ++d)
            drawers.emplace_back([&] {
                for (int i = 0; i < Draws; ++i)
                    ASSERT_TRUE(limit.Draw(Chunk, {}));
            });
    }
    const double earned = static_cast<double>(Drawers * Draws * Chunk - Rate / RateLimit::BurstsPerSecond);
    EXPECT_GE(SecondsSince(start), earned / Rate * 0.99);
}

TEST(RateLimitBudget, NoLimitTakesAnyAmountAtOnce)
{
    RateLimit limit;
    EXPECT_EQ(limit.Rate(), 0);
    EXPECT_TRUE(limit.Draw(MaxRateLimit, {}));
}

// A drawer waiting off a debt of many minutes at the lowest limit is released by a stop
// request, or by a new rate that pays the debt off.
TEST(RateLimitBudget, AWaitingDrawerEndsOnAStopOrANewRate)
{
    const struct {
        const char* name;
        bool stop;
        int64_t newRate;
        bool drawn;
    } cases[] = {{"stop", true, MinRateLimit, false}, {"no limit", false, 0, true}, {"high limit", false, MaxRateLimit, true}};
    for (const auto& c : cases) {
        RateLimit limit(MinRateLimit);
        std::atomic<bool> stop{false};
        std::atomic<bool> started{false};
        std::optional<bool> drawn;
        std::jthread drawer([&] {
            started = true;
            drawn = limit.Draw(MinRateLimit * 1000, [&] { return stop.load(); });
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(RateLimit::WaitStep * 3);
        if (c.stop)
            stop = true;
        else
            limit.SetRate(c.newRate);
        drawer.join();
        EXPECT_EQ(drawn, c.drawn) << c.name;
        EXPECT_EQ(limit.Rate(), c.newRate) << c.name;
    }
}

// Whole runs, the list and every entry's object drawn from one limit, with one and with
// four transfers at once: each takes at least the time the limit allows for its bytes.
class RateLimitRunTest : public ::testing::TestWithParam<unsigned> {
protected:
    RateLimitRunTest()
    {
        WriteTextFile(dir / "game/game", "game");
        for (int i = 0; i < Files; ++i)
            WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(FileSize, static_cast<unsigned>(i)));
        PublishRelease(dir / "game", dir / "release");
        std::filesystem::create_directories(dir / "install");
        cwd = std::make_unique<WorkingDirectory>(dir / "install");
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    static constexpr int Files = 4;
    static constexpr size_t FileSize = 300000;
    TempFolder dir;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<ReleaseServer> server;
    RecordingPresenter presenter;
    int64_t storedTime = 0;
};

TEST_P(RateLimitRunTest, ARunTakesAtLeastTheTimeItsLimitAllows)
{
    constexpr int64_t Rate = 500000;
    RecordingWindow window;
    DownloadSettings settings = window.Settings(server->Url(), GamePathFromExecutable(dir / "install", "game"));
    settings.transferOptions.jobs = GetParam();
    settings.rateLimit = std::make_shared<RateLimit>(Rate);
    const auto start = Clock::now();
    RunUpdate(settings, storedTime);
    const double elapsed = SecondsSince(start);

    EXPECT_EQ(window.statusLabel.Tag(), MsgMayStart);
    for (int i = 0; i < Files; ++i) {
        const std::string path = "data/part" + std::to_string(i) + ".dat";
        EXPECT_EQ(Md5Hex(dir / ("install/" + path)), Md5Hex(dir / ("game/" + path))) << path;
    }
    // Every byte of the entries' objects came through the limit; the budget starts with a
    // quarter of a second's worth.
    uintmax_t objects = 0;
    for (const auto& object : std::filesystem::directory_iterator(dir / "release/data"))
        objects += object.file_size();
    ASSERT_GT(objects, Files * FileSize / 2);
    const double earned = static_cast<double>(objects) - static_cast<double>(Rate / RateLimit::BurstsPerSecond);
    EXPECT_GE(elapsed, earned / Rate * 0.99) << GetParam() << " transfers";
}

INSTANTIATE_TEST_SUITE_P(Transfers, RateLimitRunTest, ::testing::Values(1u, 4u),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
