#pragma once
// When downloads may run and how fast: the player's hours of full speed (a schedule like
// "only update between 1 and 7"), and what the other hours do: wait, or keep to a lower
// limit. Hours are of the local day; a span may run past midnight (22-6).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct QuietHours {
    // Without a schedule every hour is a full-speed hour.
    bool scheduled = false;
    // Full speed from fullFrom:00 up to fullTo:00 (0 to 23; fullTo is not included).
    int fullFrom = 0;
    int fullTo = 0;
    // The other hours: downloads wait (otherRate 0), or keep to otherRate bytes a second.
    int64_t otherRate = 0;

    bool operator==(const QuietHours&) const = default;
};

// What the schedule says at one minute of the day.
struct ScheduledSpeed {
    bool wait = false;
    // The speed limit then, bytes a second; 0: none.
    int64_t rate = 0;
    // The next minute of the day (0 to 1439) at which that changes; -1: never.
    int nextChange = -1;
};

// baseRate: the player's limit of every hour (0: none); the other hours keep to the lower
// of it and theirs.
ScheduledSpeed SpeedAt(const QuietHours& hours, int64_t baseRate, int minuteOfDay);

// "1-7" as full-speed hours; nothing for any other text.
std::optional<QuietHours> ParseFullSpeedHours(std::string_view text);
// "wait" or a rate in bytes a second for the other hours; nothing for any other text.
std::optional<int64_t> ParseOtherHours(std::string_view text);
std::string FullSpeedHoursText(const QuietHours& hours);
std::string OtherHoursText(const QuietHours& hours);
// "07:00", the time a minute of the day shows as.
std::string MinuteText(int minuteOfDay);

// The schedule of a front end's runs, shared with them: the front end may change it (the
// settings box) while a run follows it. Any thread.
class DownloadSchedule {
public:
    // The minute of the local day, 0 to 1439 (tests give a clock of their own).
    using Clock = std::function<int()>;

    DownloadSchedule(const QuietHours& hours, int64_t baseRate, Clock clock);
    void Set(const QuietHours& hours, int64_t baseRate);
    ScheduledSpeed Now() const;
    QuietHours Hours() const;

private:
    mutable std::mutex FMutex;
    QuietHours FHours;
    int64_t FBaseRate;
    const Clock FClock;
};
