/*
 * Merges the progress and failures of transfers running side by side into one set of views and one
 * result. Received, Dropped and Replanned adjust the byte counters under FCounters and refresh the
 * total through ShowAmount inside the same report change. ShowEntry picks the transfer that the
 * file bar follows, and Received moves that bar for it alone. Failures use a separate lock,
 * FCauses: Fail ends the phase and closes the queue, while EntryFailed only records the entry.
 */
#include "Units/engine/transfer/TransferPhase.h"

#include "Platform/Counter.h"
#include "Platform/Strings.h"
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/AmountText.h"
#include "Units/engine/texts/SpeedText.h"

#include <algorithm>
#include <utility>

// FLastByteTime is initialised from sampleTime, so sampleTime must stay declared before it.
TransferPhase::TransferPhase(RunReport& report, FolderHandles& folders, int64_t totalBytes, std::deque<TransferRequest> requests,
                             unsigned connections)
    : report(report), folders(folders), queue(std::move(requests), connections), FTotalBytes(totalBytes), sampleTime(QueryCounter()),
      FLastByteTime(sampleTime)
{
}

bool TransferPhase::ShowEntry(const Transfer& transfer, const File& entry, int64_t bytes, int32_t text)
{
    bool first = false;
    std::lock_guard lock(FCounters);
    report.Change([&](ViewChanges& v) {
        if (!FStarted) {
            FStarted = true;
            first = true;
            v.speedText.Set(String());
            FSampleBytes = receivedBytes;
        }
        const int64_t end = bytes >= 0 ? bytes : entry.size;
        // With 1000 bytes expected and 400 received, 600 are left: another transfer's entry of 600
        // bytes leaves the line alone, one of 601 takes it.
        if (FShown && FShown != &transfer && end <= FShownEnd - FShownAt)
            return;
        FShown = &transfer;
        FShownEnd = end;
        FShownAt = 0;
        v.SetStatus(-text, FormatStr(report.Str(text), entry.path));
        v.filePosition.Set(0);
        v.fileMax.Set(end);
    });
    return first;
}

void TransferPhase::Replanned(int64_t before, int64_t after)
{
    std::lock_guard lock(FCounters);
    report.Change([&](ViewChanges& v) {
        FTotalBytes += after - before;
        v.totalMax.Set(FTotalBytes);
        ShowAmount(v);
    });
}

void TransferPhase::Received(const Transfer& transfer, int64_t n, int64_t entryBytes)
{
    const int64_t now = QueryCounter();
    std::lock_guard lock(FCounters);
    report.Change([&](ViewChanges& v) {
        receivedBytes += n;
        FLastByteTime = now;
        FShowingSilence = false;
        if (FShown == &transfer) {
            FShownAt = entryBytes;
            v.filePosition.Set(entryBytes);
        }
        ShowAmount(v);
        if (now - sampleTime > CounterFrequency()) {
            v.speedText.Set(FormatSpeed(BytesPerSecond(receivedBytes - FSampleBytes, now - sampleTime)));
            sampleTime = now;
            FSampleBytes = receivedBytes;
        }
    });
}

void TransferPhase::Dropped(int64_t n)
{
    std::lock_guard lock(FCounters);
    report.Change([&](ViewChanges& v) {
        // Only the total grows: 300 of 1000 with 100 dropped becomes 300 of 1100.
        FTotalBytes += n;
        v.totalMax.Set(FTotalBytes);
        ShowAmount(v);
    });
}

void TransferPhase::ShowAmount(ViewChanges& v)
{
    // A total that grows (bytes to come again, a patch giving way to its object) would take
    // the bar and the per cent back: they hold the share shown until the bytes catch up.
    const double share = FTotalBytes > 0 ? static_cast<double>(receivedBytes) / static_cast<double>(FTotalBytes) : 1.0;
    FShownShare = std::max(FShownShare, std::min(share, 1.0));
    // At 50 of 100 the share is 0.5; if the total grows to 200, the bar stands at 100 until more
    // than 100 bytes have arrived.
    const int64_t position = std::max(receivedBytes, static_cast<int64_t>(FShownShare * static_cast<double>(FTotalBytes)));
    v.totalPosition.Set(position);
    v.downloadText.Set(AmountText(receivedBytes, FTotalBytes, position));
}

bool TransferPhase::ShowSilence()
{
    const int64_t now = QueryCounter();
    std::lock_guard lock(FCounters);
    if (FShowingSilence || now - FLastByteTime <= CounterFrequency())
        return false;
    FShowingSilence = true;
    report.Change([](ViewChanges& v) { v.speedText.Set(FormatSpeed(0)); });
    return true;
}

void TransferPhase::Fail(std::optional<RequestFailure> cause)
{
    {
        std::lock_guard lock(FCauses);
        // Tests FFailed, not FFailure: after a Fail without a cause, a later cause is dropped too.
        if (!FFailed && cause)
            FFailure = std::move(cause);
        FFailed = true;
    }
    // Closed after FFailed is set, so a transfer that gets no request because of this already sees
    // Failed() as true.
    queue.Close();
}

std::optional<RequestFailure> TransferPhase::FailureCause()
{
    std::lock_guard lock(FCauses);
    return FFailure;
}

void TransferPhase::EntryFailed(const File& entry, const RequestFailure& cause, bool told)
{
    std::lock_guard lock(FCauses);
    ++FFailedEntries;
    if (told)
        return;
    if (!FFirstEntry)
        FFirstEntry = EntryFailure{entry.path, cause};
    // Counted after FFirstEntry is filled, so a nonzero UntoldEntries() means that
    // FirstEntryFailure() has a value.
    ++FUntoldEntries;
}

std::optional<TransferPhase::EntryFailure> TransferPhase::FirstEntryFailure()
{
    std::lock_guard lock(FCauses);
    return FFirstEntry;
}
