/*
 * Decides whether a download may begin now and keeps it within the player's hours while it runs.
 * WaitBeforeDownload gives no value when the run may go on, or Postponed with the reason already
 * published as status. ScheduleFollower takes over once armed: Waiting looks at the schedule at
 * intervals, adjusts the speed and reports when the hours have closed.
 */
#include "Units/engine/run/DownloaderThreadWait.h"

#include "Platform/Dialogs.h"
#include "Units/engine/texts/AmountText.h"
#include "Units/engine/texts/EveryPlayerMessages.h"
#include "Units/engine/texts/FillText.h"

void ShowHoursWait(RunReport& report, int minute)
{
    // A value after the text, as a path follows a status: a language switch keeps it.
    const String until = Utf8ToUtf16(MinuteText(minute));
    const String text = FillText(report.Str(MsgHoursWait), {until});
    report.Change([&text](ViewChanges& v) {
        v.statusId.Set(-MsgHoursWait);
        v.statusText.Set(text);
    });
    report.Publish();
}

std::optional<RunOutcome> WaitBeforeDownload(RunReport& report, const DownloadSettings& settings, int64_t bytes)
{
    // The hours are looked at before the connection, so the player is not asked about a metered
    // download that would have to wait anyway.
    if (settings.schedule) {
        const ScheduledSpeed now = settings.schedule->Now();
        if (now.wait) {
            ShowHoursWait(report, now.nextChange);
            return RunOutcome::Postponed;
        }
    }
    // Without a callback to ask, the connection counts as not metered.
    if (settings.metered == MeteredPolicy::Download || !settings.meteredConnection || !settings.meteredConnection())
        return std::nullopt;
    if (settings.metered == MeteredPolicy::Ask) {
        Question question;
        question.text = FillText(report.Str(MsgMeteredQuestion), {SizeText(bytes)});
        question.caption = report.Caption();
        question.icon = MsgIcon::Information;
        question.buttons = {report.Str(MsgMeteredDownload), report.Str(MsgMeteredNotNow)};
        // Answer 0 is the first button, the download; any other answer ends in the same
        // postponement as a policy that does not ask.
        if (AskQuestion(question) == 0)
            return std::nullopt;
    }
    report.SetStatus(MsgMeteredWaits);
    report.Publish();
    return RunOutcome::Postponed;
}

// Neither asks nor publishes anything, so staging that may not run now is simply left out.
bool MayStageNow(const DownloadSettings& settings)
{
    if (settings.schedule && settings.schedule->Now().wait)
        return false;
    return settings.stageOnMetered || !settings.meteredConnection || !settings.meteredConnection();
}

ScheduleFollower::ScheduleFollower(const DownloadSettings& settings) : FSettings(settings) {}

void ScheduleFollower::Arm()
{
    {
        std::lock_guard lock(FMutex);
        // Forgets the last look, so that the call to Waiting below reads the schedule at once
        // instead of being held back by LookEvery.
        FLooked = {};
    }
    FArmed = true;
    Waiting();
}

void ScheduleFollower::Disarm()
{
    FArmed = false;
    FWaited = false;
}

bool ScheduleFollower::Waiting()
{
    if (!FArmed || !FSettings.schedule)
        return false;
    // Once the hours have closed the answer stays true until Disarm, even if they open again
    // meanwhile, so that callers asking at different moments agree.
    if (FWaited)
        return true;
    {
        std::lock_guard lock(FMutex);
        const auto now = std::chrono::steady_clock::now();
        // A default time point means that nobody has looked yet. Within the interval the answer is
        // false without reading the schedule, and the lock lets one caller per interval through to
        // it.
        if (FLooked != std::chrono::steady_clock::time_point{} && now - FLooked < LookEvery)
            return false;
        FLooked = now;
    }
    const ScheduledSpeed speed = FSettings.schedule->Now();
    if (speed.wait) {
        // The minute is stored before the flag that announces it.
        FWaitsUntil = speed.nextChange;
        FWaited = true;
        return true;
    }
    // The bucket takes the new rate at once; the same rate leaves it alone.
    if (FSettings.rateLimit && FSettings.rateLimit->Rate() != speed.rate)
        FSettings.rateLimit->SetRate(speed.rate);
    return false;
}
