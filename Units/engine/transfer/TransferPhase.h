#pragma once
// What the transfers of one phase share: the queue of its requests, the bytes all of them
// received (the total bar, the amount text, the speed), the entry that the file bar and the
// status line follow (the one started last), the failure that ends the phase early and the
// entries that failed on their own (the causes kept for the box that ends the run).
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/transfer/RequestFailure.h"
#include "Units/engine/transfer/TransferQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

struct ViewChanges;
class FolderHandles;
class RunReport;
class Transfer;
struct File;

class TransferPhase {
public:
    // totalBytes: the compressed bytes the phase expects; report outlives the phase, and so
    // do folders, through which its entries are written.
    TransferPhase(RunReport& report, FolderHandles& folders, int64_t totalBytes, std::deque<TransferRequest> requests = {},
                  unsigned connections = 1);
    TransferPhase(const TransferPhase&) = delete;
    TransferPhase& operator=(const TransferPhase&) = delete;

    RunReport& report;
    FolderHandles& folders;
    // The installed release's folders when the phase writes elsewhere (the next release's
    // staging area): an entry patched from its pack takes chunks from the installed file too.
    FolderHandles* installed = nullptr;
    TransferQueue queue;

    // transfer begins to receive entry: the status line (the status `text`, "Downloading"
    // or "Patching", with the entry's path) and the file bar show it from now on (the bar's
    // end at bytes, or at the entry's object size), unless another transfer's entry with
    // more bytes still to come than this whole one has them: small files of a batch beside
    // a large file's pack leave the line to the large file while it arrives. True for the
    // first entry of the phase, which also clears the speed.
    bool ShowEntry(const Transfer& transfer, const File& entry, int64_t bytes = -1, int32_t text = MsgDownloading);
    // An entry the phase expected `before` bytes for will cost `after` instead (it is
    // patched from its pack, or its patch gave way to its object).
    void Replanned(int64_t before, int64_t after);
    // n compressed bytes arrived on transfer, whose entry has had entryBytes of its stream:
    // the total bar, the amount text, the speed once a second, and the file bar when it
    // follows this transfer.
    void Received(const Transfer& transfer, int64_t n, int64_t entryBytes);
    // n bytes counted before will come again (an entry starting over, a damaged chunk): they
    // stay counted, and the phase expects them once more, so the amount never goes back.
    void Dropped(int64_t n);
    // Once no transfer of the phase has received a byte for a second, the speed shows 0;
    // true when this call changed it.
    bool ShowSilence();

    // The connection failed for good (no answer after the retries) or the phase cannot go
    // on: the other transfers stop at their next chunk and no request is handed out any
    // more. The first cause is kept (a Fail without one keeps none).
    void Fail(std::optional<RequestFailure> cause = std::nullopt);
    bool Failed() const { return FFailed; }
    std::optional<RequestFailure> FailureCause();
    // An entry failed for a reason of its own (its status, digest, decoding or output): it
    // is not installed, the other entries go on, and the phase ends failed once they are
    // done. told: a message box has told it already; of the others (untold) the first one's
    // path and reason are kept for the box that ends the run.
    void EntryFailed(const File& entry, const RequestFailure& cause, bool told = false);
    bool HadFailedEntries() const { return FFailedEntries > 0; }
    size_t UntoldEntries() const { return FUntoldEntries; }
    // The first untold entry that failed: its path and why.
    struct EntryFailure {
        String path;
        RequestFailure cause;
    };
    std::optional<EntryFailure> FirstEntryFailure();

private:
    std::atomic<bool> FFailed{false};
    std::atomic<size_t> FFailedEntries{0};
    std::atomic<size_t> FUntoldEntries{0};
    // The first causes, guarded by FCauses.
    std::mutex FCauses;
    std::optional<RequestFailure> FFailure;
    std::optional<EntryFailure> FFirstEntry;

    // The counters behind the views, guarded by FCounters; the views they feed are changed
    // while it is held, so the two always agree.
    std::mutex FCounters;
    int64_t FTotalBytes;
    int64_t receivedBytes = 0;
    // Counter and bytes at the last speed sample, and when the last bytes arrived.
    int64_t sampleTime;
    int64_t FSampleBytes = 0;
    int64_t FLastByteTime;
    bool FShowingSilence = false;
    bool FStarted = false;
    const Transfer* FShown = nullptr;
    // The file bar's end and position for the entry FShown receives.
    int64_t FShownEnd = 0;
    int64_t FShownAt = 0;
    // The largest share of the total the bar and the amount have shown.
    double FShownShare = 0;
    // The total bar and the amount line for the counters, never further back than shown.
    void ShowAmount(ViewChanges& v);
};
