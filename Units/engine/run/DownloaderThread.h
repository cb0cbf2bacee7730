#pragma once
// One update run: fetches the manifest, verifies the installation, downloads what is
// missing or differs and hands every view change to the window thread.
#include "Platform/Thread.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"

#include <cstdint>

class TDownloaderThread : public TThread {
public:
    // Created suspended; Start() runs it. Ends the process with exit code 1 after a
    // message when settings.address does not end with "/".
    TDownloaderThread(const DownloadSettings& settings, TaskbarProgress* const* taskbar, int64_t* storedTime);
    ~TDownloaderThread() override;

    // The run was aborted by an error (shown as the application shows errors); it ended
    // with MsgCouldNotUpdate and the buttons enabled all the same.
    bool Aborted() const { return FAborted; }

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
    void Run();
    void FinalViewUpdate();

    bool FAborted = false;
};
