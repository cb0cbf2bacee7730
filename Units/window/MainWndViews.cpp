/*
 * Hands a run's news and end to the window, and its taskbar progress to the launcher entry, where
 * Send drops repeats.
 */
#include "Units/window/MainWndViews.h"

#include "Platform/qt/LauncherEntry.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/window/MainWnd.h"

#include <algorithm>

void LauncherProgress::SetProgressState(TaskbarProgressState state)
{
    FVisible = state != TBPF_NOPROGRESS;
    Send();
}

void LauncherProgress::SetProgressValue(int64_t completed, int64_t total)
{
    // A total of zero or less gives 0 instead of a division by zero.
    FProgress = total > 0 ? std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0) : 0.0;
    FVisible = true;
    Send();
}

void LauncherProgress::Send()
{
    const int permille = static_cast<int>(FProgress * 1000 + 0.5);
    // FSentPermille starts at -1, which no progress yields, so the first call gets through; 0.5004
    // after 0.5 is 500 again and stops here.
    if (permille == FSentPermille && FVisible == FSentVisible)
        return;
    FSentPermille = permille;
    FSentVisible = FVisible;
    FEntry.Update(FProgress, FVisible);
}

void WindowNewsView::ShowNews(const NewsPage& page)
{
    FForm.ShowNews(page);
}

void WindowEndView::RunEnded(RunOutcome outcome, bool answered)
{
    FForm.RunEnded(outcome, answered);
}
