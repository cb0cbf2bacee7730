/*
 * Keeps the shared budget as a token count that is topped up from elapsed time whenever someone
 * looks at it, so no timer thread is needed. Draw charges its bytes at once and then sleeps in
 * short steps until the count is back at zero or above; SetRate changes how fast that happens.
 */
#include "Units/engine/report/RateLimit.h"

#include "Platform/Digits.h"

#include <algorithm>
#include <thread>

RateLimit::RateLimit(int64_t bytesPerSecond) : FRefilled(Clock::now())
{
    SetRate(bytesPerSecond);
}

void RateLimit::SetRate(int64_t bytesPerSecond)
{
    std::lock_guard lock(FMutex);
    // Credits the time passed so far at the old rate before the new one applies.
    Refill(Clock::now());
    const bool wasLimited = FRate > 0;
    FRate = NearestRateLimit(bytesPerSecond);
    const double burst = static_cast<double>(FRate) / BurstsPerSecond;
    // A limit that starts may be used at once for a burst; one that changes keeps the debt
    // of the draws waiting, which the new rate pays off.
    FTokens = wasLimited ? std::min(FTokens, burst) : burst;
}

int64_t RateLimit::Rate() const
{
    std::lock_guard lock(FMutex);
    return FRate;
}

void RateLimit::Refill(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - FRefilled).count();
    // Moves on even without a limit, so unlimited time earns nothing later.
    FRefilled = now;
    if (FRate > 0)
        FTokens = std::min(FTokens + seconds * static_cast<double>(FRate), static_cast<double>(FRate) / BurstsPerSecond);
}

bool RateLimit::Draw(int64_t n, const std::function<bool()>& stopRequested)
{
    {
        std::lock_guard lock(FMutex);
        if (FRate == 0)
            return true;
        Refill(Clock::now());
        // At 100000 bytes a second a full bucket holds 25000; drawing 65000 leaves -40000, a wait
        // of 0.4 seconds.
        FTokens -= static_cast<double>(n);
    }
    for (;;) {
        Clock::duration wait;
        {
            std::lock_guard lock(FMutex);
            // Lifting the limit releases the waiting drawers.
            if (FRate == 0)
                return true;
            Refill(Clock::now());
            if (FTokens >= 0)
                return true;
            wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-FTokens / static_cast<double>(FRate)));
        }
        // Asked outside the lock. The bytes of a stopped draw stay charged.
        if (stopRequested && stopRequested())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(wait, WaitStep));
    }
}

std::optional<int64_t> ParseRateLimit(std::string_view text)
{
    int64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
        unit = 1000;
    else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
        unit = 1000000;
    if (unit != 1)
        text.remove_suffix(1);
    const std::optional<int64_t> count = ParseDecimal<int64_t>(text);
    // Dividing the maximum keeps the multiplication below from overflowing.
    if (!count || *count < 0 || *count > MaxRateLimit / unit)
        return std::nullopt;
    const int64_t rate = *count * unit;
    if (!RateLimitInRange(rate))
        return std::nullopt;
    return rate;
}
