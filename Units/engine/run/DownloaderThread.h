#pragma once
// One update run: fetches the manifest, verifies the installation, downloads what is
// missing or differs and hands every view change to the window thread.
#include "Platform/Thread.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunOutcome.h"
#include "Units/engine/report/RunReport.h"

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
    RunOutcome Run();
    // The run's steps from the list on, once it has been fetched.
    RunOutcome Update(Transfer& transfer);
    // After an error that ended the run early (already shown): the status says so.
    void EndAfterError();
    void FinalViewUpdate();
};
