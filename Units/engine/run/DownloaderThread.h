#pragma once
// One update run: fetches the manifest, verifies the installation, downloads what is
// missing or differs and hands every view change to the window thread.
#include "Platform/Thread.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunOutcome.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/manifest/ReleasePointers.h"
#include "Units/engine/run/DownloaderThreadWait.h"
#include "Units/engine/run/LiveState.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class Transfer;

class TDownloaderThread : public TThread {
public:
    // Created suspended; Start() runs it. Ends the process with exit code 1 after a
    // message when settings.address does not end with "/".
    TDownloaderThread(const DownloadSettings& settings, TaskbarProgress* const* taskbar, int64_t* storedTime);
    ~TDownloaderThread() override;

    // How the run ended (Running until then). An error that ends it early is shown as the
    // application shows errors and ends it as Aborted: the views stay as they were and the
    // buttons disabled.
    RunOutcome Outcome() const { return report.Outcome(); }
    // The list's self entry is a new updater that could not start here before: the run
    // went on without it. Read once the run has ended.
    bool SelfRefused() const { return FSelfRefused; }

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
    // The end of every run that was not aborted: details hidden, both bars full, the
    // buttons enabled; the status stays as the last step left it.
    void FinalViewUpdate();
    // Both bars full and the amount and speed lines empty, as every run that is not aborted
    // ends; status is the line shown then (none: left as it is).
    void EndingViews(const std::function<void(ViewChanges&)>& status);
    // The player's hours, which the transfers follow once they have begun.
    ScheduleFollower FSchedule{settings};
    // The list of the run's channel, with a beta code's first run: a code that opens no
    // channel is told, dropped, and the updater's own channel's list fetched instead.
    bool RequestChannelList(Transfer& transfer);
    // Records what the run installed: its channel, the candidate it follows (if any).
    void RecordLiveRelease(const std::optional<Sha256Digest>& candidate);
    // After a run that installed a release naming its next one (FNext): fetches what the
    // next release changes into the staging area (StagingArea.h), checked against the next
    // list, and tells how much is ready. A failure is left for the next run to take up.
    void StageNextRelease();
    // The settings of the release the run installs: the front end's, with the channel the
    // installation follows and its folder (and then a followed candidate's) as address.
    DownloadSettings FRelease;
    std::string FLivePath;
    LiveState FLive;
    // The next release the installed one names, the address its pointer is relative to,
    // the installed release's time (the next must be newer), and the installed entries by
    // path with their digests.
    std::optional<NextPointer> FNext;
    String FNextAddress;
    int64_t FNextAfter = 0;
    std::map<String, Md5Digest> FNextInstalled;
    bool FSelfRefused = false;
    // Whether the last attempt's end was asked about in a box (TryAgain).
    bool FEndAnswered = false;
};
