#include "Units/engine/check/CheckFiles.h"

#include "Platform/Files.h"
#include "Units/engine/check/CheckerOrder.h"
#include "Units/engine/check/ContentMatches.h"
#include "Units/engine/report/RunReport.h"

#include <algorithm>
#include <memory>
#include <thread>

TCheckerThread::TCheckerThread(bool CreateSuspended, bool hashAll, CheckerQueue& queue, ProgressBarView* bar)
    : hashAll(hashAll), queue(queue), bar(bar)
{
    if (!CreateSuspended)
        Start();
}

TCheckerThread::~TCheckerThread()
{
    TerminateAndWait();
}

// Handed over without waiting: a checker that waited for the window thread before every
// file would leave its core idle for a round trip each time. Values, not the checker: the
// call may run after the checker is gone. Only when the bar moves by a thousandth of the
// list, and at its end: a list of many small files would otherwise wake the window thread
// for every file, which costs the checkers as much as reading the files.
void TCheckerThread::ShowPosition() const
{
    const auto entries = static_cast<int64_t>(queue.files.size());
    if (bar && (position % std::max<int64_t>(1, entries / 1000) == 0 || position + 1 >= entries))
        TThread::Queue([bar = bar, position = position] { bar->SetPosition(position); });
}

void TCheckerThread::Execute()
{
    for (;;) {
        queue.mutex.Acquire();
        // The bar counts the entries handed out, whichever they are.
        position = queue.CheckerIndex;
        File& e = queue.files[queue.order[static_cast<size_t>(queue.CheckerIndex)]];
        if (!IsEndMarker(e))
            ++queue.CheckerIndex;
        ShowPosition();
        queue.mutex.Release();

        if (IsEndMarker(e))
            return;
        if (!FileExists(FsPath(e.path)))
            continue;
        if (ContentChecked(e, hashAll)) {
            ShowPosition();
            if (!ContentMatches(e))
                continue;
        }
        e.size = -1;
    }
}

int64_t CheckFiles(RunReport& report, std::vector<File>& list, bool hashAll)
{
    size_t k = 0;
    while (k < list.size() && list[k].critical)
        ++k;
    for (size_t j = k + 1; j < list.size(); ++j) {
        if (list[j].critical) {
            std::swap(list[k], list[j]);
            ++k;
        }
    }

    report.SetStatus(MsgCheckingWait);
    report.viewChanges.totalMax.Set(static_cast<int64_t>(list.size()));
    report.viewChanges.totalPosition.Set(0);
    report.Publish();

    list.push_back(endMarker);
    CheckerQueue queue{.files = list, .order = CheckerOrder(list, hashAll)};
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<TCheckerThread>> checkers;
    for (unsigned i = 0; i < processors; ++i)
        checkers.push_back(std::make_unique<TCheckerThread>(false, hashAll, queue, report.settings.views.totalBar));
    while (!checkers.empty()) {
        checkers.back()->WaitFor();
        checkers.pop_back();
    }

    int64_t totalBytes = 0;
    std::vector<File> remaining;
    remaining.reserve(list.size());
    for (File& e : list) {
        if (e.size == -1)
            continue;
        totalBytes += e.size;
        remaining.push_back(std::move(e));
    }
    list = std::move(remaining);
    if (!list.empty())
        list.push_back(endMarker);

    report.viewChanges.statusText.Set(String());
    report.Publish();
    return totalBytes;
}
