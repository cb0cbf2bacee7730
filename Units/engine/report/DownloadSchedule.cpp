/*
 * Decides from the hours and a minute of the day whether downloads wait, at what rate they run and
 * when that next changes, and converts the settings to and from text. SpeedAt does the deciding
 * without any state; DownloadSchedule adds a clock and a mutex, so that one thread can replace the
 * settings while others ask for the current speed.
 */
#include "Units/engine/report/DownloadSchedule.h"

#include "Platform/Digits.h"
#include "Units/engine/report/RateLimit.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int MinutesPerDay = 24 * 60;

bool InFullSpeedHours(const QuietHours& hours, int minute)
{
    const int from = hours.fullFrom * 60;
    const int to = hours.fullTo * 60;
    // A span whose end is not after its start runs past midnight: for 22-6 (1320 to 360), minute
    // 1380 is inside by the first test, 300 by the second, and 720 by neither.
    return from < to ? minute >= from && minute < to : minute >= from || minute < to;
}

std::optional<int> Hour(std::string_view text)
{
    const std::optional<int> hour = ParseDecimal<int>(text);
    return hour && *hour >= 0 && *hour <= 23 ? hour : std::nullopt;
}

} // namespace

ScheduledSpeed SpeedAt(const QuietHours& hours, int64_t baseRate, int minuteOfDay)
{
    if (!hours.scheduled)
        return {.wait = false, .rate = baseRate, .nextChange = -1};
    // The remainder of a negative number is negative in C++, so a day is added and reduced again:
    // -30 becomes 1410.
    const int minute = ((minuteOfDay % MinutesPerDay) + MinutesPerDay) % MinutesPerDay;
    if (InFullSpeedHours(hours, minute))
        return {.wait = false, .rate = baseRate, .nextChange = hours.fullTo * 60};
    // A baseRate of 0 means no limit, so a plain minimum would wrongly pick it as the lower rate.
    const int64_t rate = baseRate > 0 && hours.otherRate > 0 ? std::min(baseRate, hours.otherRate) : hours.otherRate;
    return {.wait = hours.otherRate == 0, .rate = rate, .nextChange = hours.fullFrom * 60};
}

std::optional<QuietHours> ParseFullSpeedHours(std::string_view text)
{
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> from = Hour(text.substr(0, dash));
    const std::optional<int> to = Hour(text.substr(dash + 1));
    // The same hour twice would be a day without any hour, or with all of them.
    if (!from || !to || *from == *to)
        return std::nullopt;
    // otherRate 0 makes the other hours wait unless the caller puts a rate there.
    return QuietHours{.scheduled = true, .fullFrom = *from, .fullTo = *to, .otherRate = 0};
}

std::optional<int64_t> ParseOtherHours(std::string_view text)
{
    // Only the word gives 0; the digit "0" falls below MinRateLimit and is refused.
    if (text == "wait")
        return 0;
    const std::optional<int64_t> rate = ParseDecimal<int64_t>(text);
    if (!rate || *rate < MinRateLimit || *rate > MaxRateLimit)
        return std::nullopt;
    return rate;
}

std::string FullSpeedHoursText(const QuietHours& hours)
{
    return std::to_string(hours.fullFrom) + "-" + std::to_string(hours.fullTo);
}

std::string OtherHoursText(const QuietHours& hours)
{
    return hours.otherRate == 0 ? std::string("wait") : std::to_string(hours.otherRate);
}

std::string MinuteText(int minuteOfDay)
{
    char text[8];
    // Minute 1440 shows as 00:00, since the hour wraps at 24.
    std::snprintf(text, sizeof text, "%02d:%02d", (minuteOfDay / 60) % 24, minuteOfDay % 60);
    return text;
}

DownloadSchedule::DownloadSchedule(const QuietHours& hours, int64_t baseRate, Clock clock)
    : FHours(hours), FBaseRate(baseRate), FClock(std::move(clock))
{
}

void DownloadSchedule::Set(const QuietHours& hours, int64_t baseRate)
{
    // Both values change under one lock, so Now never pairs new hours with an old rate.
    std::lock_guard lock(FMutex);
    FHours = hours;
    FBaseRate = baseRate;
}

ScheduledSpeed DownloadSchedule::Now() const
{
    // The clock is asked before the lock is taken, so a slow one does not hold up Set.
    const int minute = FClock();
    std::lock_guard lock(FMutex);
    return SpeedAt(FHours, FBaseRate, minute);
}

QuietHours DownloadSchedule::Hours() const
{
    std::lock_guard lock(FMutex);
    return FHours;
}
