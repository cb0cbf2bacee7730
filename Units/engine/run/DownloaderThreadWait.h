#pragma once
// Whether a run downloads now: not on a metered connection unless the player agrees, and
// not in the hours the player keeps free of downloads; while it downloads, it follows the
// hours (their speed, and their end).
#include "Units/engine/report/RunOutcome.h"
#include "Units/engine/report/RunReport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

// Before the transfer phase, with bytes to download: Postponed (the status says why) when
// the run is not to download now; nothing when it may.
std::optional<RunOutcome> WaitBeforeDownload(RunReport& report, const DownloadSettings& settings, int64_t bytes);

// Whether the next release's pre-download may start now: not in hours of waiting, nor on a
// metered connection unless the settings allow it. Nobody is asked.
bool MayStageNow(const DownloadSettings& settings);

// Follows the schedule of a run while its transfers work: asked by each of them (through
// the run's stop request), it hands the hour's rate to the run's speed limit and says when
// downloads have to stop for the hours of waiting. It looks at the clock every LookEvery at
// most, so that an edge of the hours is followed within that time.
class ScheduleFollower {
public:
    explicit ScheduleFollower(const DownloadSettings& settings);

    // From here on the transfers follow the schedule (before: the list, which is always
    // fetched).
    void Arm();
    // Before the list of another attempt: not followed, not waiting.
    void Disarm();
    // Any transfer thread: true once the hours of waiting have begun.
    bool Waiting();
    bool Waited() const { return FWaited; }
    // The minute at which the hours of waiting end.
    int WaitsUntil() const { return FWaitsUntil; }

    static constexpr std::chrono::milliseconds LookEvery{200};

private:
    const DownloadSettings& FSettings;
    std::atomic<bool> FArmed{false};
    std::atomic<bool> FWaited{false};
    std::atomic<int> FWaitsUntil{0};
    std::mutex FMutex;
    std::chrono::steady_clock::time_point FLooked; // under FMutex
};

// The status of a run that waits for the hours of full speed, which begin at minute.
void ShowHoursWait(RunReport& report, int minute);
