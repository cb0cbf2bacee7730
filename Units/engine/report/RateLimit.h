#pragma once
// The run's speed limit: one budget of bytes a second that every transfer of the run draws
// from, so that its connections together keep to it (libcurl's own limit holds per handle
// and would multiply by the number of connections). A token bucket: it fills at the rate and
// holds a quarter of a second's worth at most, the longest burst; a draw larger than what it
// holds runs into debt, which the drawer waits off. The window changes the rate while a run
// is under way: drawers keep to the new rate from their next look at the budget.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

// The lowest limit there is besides none: below it, a connection's share of the budget
// would stay under what the requests' low-speed check gives up on (lowSpeedFloor).
constexpr int64_t MinRateLimit = 10000;
// The highest: 1 TB a second, far above any connection, and far from overflowing.
constexpr int64_t MaxRateLimit = 1000000000000;

// The one check of a limit's range: 0 (none), or MinRateLimit to MaxRateLimit. updater.ini,
// the settings box and ParseRateLimit ask it; a RateLimit keeps to the nearest limit in range.
constexpr bool RateLimitInRange(int64_t bytesPerSecond)
{
    return bytesPerSecond == 0 || (bytesPerSecond >= MinRateLimit && bytesPerSecond <= MaxRateLimit);
}

// The limit in range nearest to bytesPerSecond; none for 0 and below.
constexpr int64_t NearestRateLimit(int64_t bytesPerSecond)
{
    return bytesPerSecond <= 0 ? 0 : bytesPerSecond < MinRateLimit ? MinRateLimit : bytesPerSecond > MaxRateLimit ? MaxRateLimit : bytesPerSecond;
}

class RateLimit {
public:
    // bytesPerSecond: 0 for none; a value out of range keeps to NearestRateLimit.
    explicit RateLimit(int64_t bytesPerSecond = 0);
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;

    // Any thread, also while transfers draw. 0: none.
    void SetRate(int64_t bytesPerSecond);
    int64_t Rate() const;

    // Takes n bytes from the budget and waits until the budget has paid them off. False
    // when stopRequested said so while waiting (it is asked every WaitStep at the latest).
    bool Draw(int64_t n, const std::function<bool()>& stopRequested);

    // The longest a drawer waits before it looks at the budget and the stop request again.
    static constexpr std::chrono::milliseconds WaitStep{20};
    // The burst, and the bucket's size: a quarter of a second at the rate.
    static constexpr int BurstsPerSecond = 4;

private:
    using Clock = std::chrono::steady_clock;
    // What the rate earned since the last refill, up to the burst. Under FMutex.
    void Refill(Clock::time_point now);

    mutable std::mutex FMutex;
    int64_t FRate = 0;
    // Bytes the budget holds; negative: the debt of draws still waiting.
    double FTokens = 0;
    Clock::time_point FRefilled;
};

// A rate as updater-cli takes it: a whole number of bytes a second, or of thousands
// ("500K") or millions ("2M") of them; "0" for none. Nothing for any other text and for a
// limit outside MinRateLimit and MaxRateLimit.
std::optional<int64_t> ParseRateLimit(std::string_view text);
