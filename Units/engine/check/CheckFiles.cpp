#include "Units/engine/check/CheckFiles.h"

#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/Processors.h"
#include "Platform/WorkerGroup.h"
#include "Units/engine/check/CheckerOrder.h"
#include "Units/engine/check/ContentMatches.h"
#include "Units/engine/report/RunReport.h"

#include <algorithm>
#include <utility>

File& CheckerQueue::Take(int64_t& handedOut)
{
    std::lock_guard lock(FMutex);
    // The bar counts the entries handed out, whichever they are.
    handedOut = static_cast<int64_t>(CheckerIndex);
    File& e = FFiles[FOrder[CheckerIndex]];
    if (!IsEndMarker(e))
        ++CheckerIndex;
    return e;
}

// Handed over without waiting: a checker that waited for the window thread before every
// file would leave its core idle for a round trip each time. Only when the bar moves by a
// thousandth of the list, and at its end: a list of many small files would otherwise wake the
// window thread for every file, which costs the checkers as much as reading the files.
void TCheckerThread::ShowPosition()
{
    const auto entries = static_cast<int64_t>(queue.Size());
    if (position % std::max<int64_t>(1, entries / 1000) != 0 && position + 1 < entries)
        return;
    report.Change([&](ViewChanges& v) { v.checkPosition.Set(position); });
    report.QueuePublish();
}

namespace {

// An entry whose delta starts from the release before, installed at another size than the
// list gives it: it cannot match, and reading a large file only to learn whether it is that
// release would keep its patch waiting. It is taken for that release; the patch checks the
// size against the delta's tables and the result's digest at its end, and goes the pack's
// own way when they disagree.
bool TakenForDeltaBase(const File& e, FolderHandles& folders)
{
    if (!e.sha256 || !e.bytes || !e.pack || !e.pack->delta)
        return false;
    const std::optional<uint64_t> size = folders.ReadableFileSize(FsPath(e.path));
    return size && *size != *e.bytes;
}

} // namespace

void TCheckerThread::Execute()
{
    for (;;) {
        File& e = queue.Take(position);
        ShowPosition();
        if (IsEndMarker(e))
            return;
        // A file whose content is read is opened once: a missing one simply does not match.
        if (ContentChecked(e, hashAll)) {
            if (TakenForDeltaBase(e, folders)) {
                e.holdsDeltaBase = true;
                continue;
            }
            Sha256Digest digest{};
            if (!ContentMatches(e, folders, report, &digest)) {
                e.holdsDeltaBase = e.sha256 && e.pack && e.pack->delta && digest == e.pack->delta->from;
                continue;
            }
        } else if (!folders.IsRegularFile(FsPath(e.path))) {
            continue;
        }
        e.size = -1;
    }
}

int64_t CheckFiles(RunReport& report, std::vector<File>& list, bool hashAll, FolderHandles& folders)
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
    report.Change([&](ViewChanges& v) {
        v.totalMax.Set(static_cast<int64_t>(list.size()));
        v.totalPosition.Set(0);
    });
    report.Publish();

    list.push_back(endMarker);
    CheckerQueue queue(list, CheckerOrder(list, hashAll));
    WorkerGroup checkers(UsableProcessors(), [&](unsigned) { TCheckerThread(hashAll, queue, report, folders).Execute(); });
    checkers.Join();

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

    report.Change([](ViewChanges& v) { v.ClearStatusText(); });
    report.Publish();
    return totalBytes;
}
