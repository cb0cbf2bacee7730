#pragma once
// One update run: fetches the manifest, verifies the installation, downloads what is
// missing or differs and hands every view change to the window thread.
#include "Platform/Thread.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunOutcome.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/run/DownloaderThreadWait.h"

#include <cstdint>
#include <optional>

class Transfer;

class TDownloaderThread : public TThread {
public:
    // Created suspended; Start() runs it. Ends the process with exit code 1 after a
    // message when settings.address does not end with "/".
    TDownloaderThread(const DownloadSettings& settings, TaskbarProgress* const* taskbar, int64_t* storedTime);
    ~TDownloaderThread() override;

    // How the run ended (Running until then). An error that ends it early is shown as the
    // application shows errors and ends it as Aborted, with MsgCouldNotUpdate and the
    // buttons enabled all the same.
    RunOutcome Outcome() const { return report.Outcome(); }
    // Whether the run ended with critical entries of the list missing or damaged (the
    // check found them, and the transfers did not install them all): START then asks for a
    // full check instead of starting the game. Read once the run has ended.
    bool GameIncomplete() const { return report.GameIncomplete(); }

    const DownloadSettings settings;
    int64_t* const storedTime;
    TaskbarProgress* const* const taskbar;
    // What the run's steps tell the views.
    RunReport report;
    // Compressed bytes of the entries that verification left to download.
    int64_t totalBytes = 0;

protected:
    void Execute() override;

private:
    // One run, its errors shown and ended as Aborted.
    RunOutcome RunOnce();
    RunOutcome Run();
    // After a failed run: the box that tells its kept problem, if it kept one. True when
    // the player pressed Try again.
    bool TryAgain();
    // The run's steps from the list on, once it has been fetched.
    RunOutcome Update(Transfer& transfer);
    // After an error that ended the run early (already shown): the status says so.
    void EndAfterError();
    // Full bars after a run that did all it had to; after one that failed, how far its
    // transfers came (nothing when they never started).
    void FinalViewUpdate(RunOutcome outcome);
    // Whether the run reached its transfer phase (the bars then show the update's bytes).
    bool FReachedFiles = false;
    // The player's hours, which the transfers follow once they have begun.
    ScheduleFollower FSchedule{settings};
};
