#include "Units/engine/transfer/DownloadFiles.h"

#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/Processors.h"
#include "Platform/ResourceArchive.h"
#include "Platform/WorkerGroup.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/MessageTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/BundleRequest.h"
#include "Units/engine/transfer/DeltaBundleRequest.h"
#include "Units/engine/transfer/DownloadOrder.h"
#include "Units/engine/transfer/EntryOutput.h"
#include "Units/engine/transfer/KeptStream.h"
#include "Units/engine/transfer/PatchRequest.h"
#include "Units/engine/transfer/DownloadSink.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/RequestNames.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The phase ends as failed: the status says so, unless the run was asked to stop (its
// window is going away and the views are left alone).
bool Fail(Transfer& transfer)
{
    transfer.OutputFile().Abort();
    if (transfer.RunStopRequested())
        return false;
    transfer.Report().SetStatus(MsgCouldNotUpdate);
    transfer.Report().Publish();
    return false;
}

// The folders this phase created for its entries go again when they stayed empty: an
// interrupted first install leaves no folder the entries never filled.
void RemoveEmptyFolders(FolderHandles& installation, const std::vector<std::string>& created)
{
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
        installation.RemoveEmptyFolder(*folder);
}

// A request of its own for entry, the transfer's current one and the request's last (list
// index `last`). An attempt after one that was cut asks for the rest of the object and
// feeds it to the same decoder.
bool RequestSingleFile(Transfer& transfer, const File& entry, size_t last, const std::vector<File>& list)
{
    DownloadSink sink(transfer, list, last, DownloadSink::Resume::Rest);
    Request request{.url = SingleFileUrl(Utf16ToUtf8(transfer.Settings().address), Utf16ToUtf8(entry.path)),
                    .statusFailsEntries = true,
                    .policy = RetryPolicy::Of(transfer.Settings().transferOptions),
                    .sink = &sink};
    return Perform(transfer, request);
}

// The large entry at list index `last`, the request's only one, through its pack, when it
// has one and is not the updater's own copy; otherwise, or when that fails, as its object.
bool RequestLargeEntry(Transfer& transfer, size_t last, const std::vector<File>& list, ServerSupport& support)
{
    const File& entry = list[last];
    const std::string target = FsPath(entry.path);
    if (entry.pack && OutputPathOf(transfer, entry) == target) {
        switch (PatchEntry(transfer, entry, *entry.pack, target, support)) {
        case PatchOutcome::Installed:
            return true;
        case PatchOutcome::Stopped:
            return false;
        case PatchOutcome::Fallback:
            break;
        }
    }
    return RequestSingleFile(transfer, entry, last, list);
}

// The entries of a batch from the transfer's current one to list index `last`, each by a
// request of its own: the server has no batch endpoint.
bool RequestEachEntry(Transfer& transfer, size_t last, std::vector<File>& list)
{
    for (size_t i = transfer.CurrentIndex(); i <= last; ++i) {
        if (list[i].size == -1)
            continue;
        transfer.ReceiveEntries(i, i);
        if (!RequestSingleFile(transfer, list[i], i, list))
            return false;
        transfer.OutputFile().Abort();
    }
    return true;
}

// A batch of small entries. An attempt after one that was cut names the batch's entries
// from the interrupted one on. A server without the batch endpoint gets a request per entry,
// for this batch and every later one.
bool RequestBatch(Transfer& transfer, const TransferRequest& request, std::vector<File>& list, ServerSupport& support)
{
    if (!support.batches)
        return RequestEachEntry(transfer, request.last, list);
    DownloadSink sink(transfer, list, request.last, DownloadSink::Resume::Names);
    Request batch{.url = Utf16ToUtf8(transfer.Settings().address) + "download.php",
                  .statusFailsEntries = true,
                  .policy = RetryPolicy::Of(transfer.Settings().transferOptions),
                  .sink = &sink};
    if (Perform(transfer, batch))
        return true;
    if (!transfer.ThisAttempt().notServed)
        return false;
    support.batches = false;
    DropPartialEntry(transfer);
    return RequestEachEntry(transfer, request.last, list);
}

// Entries of a bundle by one range of it; those it did not install as their objects, each
// on its own (a server without the batch endpoint answers batches of one no worse). Entries
// of a delta bundle's range that their deltas did not make come from their bundles first,
// each by a range of its own.
bool RequestBundledEntries(Transfer& transfer, const TransferRequest& request, std::vector<File>& list, ServerSupport& support)
{
    std::vector<size_t> left;
    if (request.deltas) {
        std::vector<size_t> packs;
        if (!RequestDeltaBundle(transfer, list, packs))
            return false;
        for (const size_t i : packs) {
            transfer.ReceiveEntries(i, i);
            if (!RequestBundle(transfer, list, left))
                return false;
        }
    } else if (!RequestBundle(transfer, list, left)) {
        return false;
    }
    for (const size_t i : left) {
        transfer.ReceiveEntries(i, i);
        if (!RequestBatch(transfer, {.first = i, .last = i}, list, support))
            return false;
        transfer.OutputFile().Abort();
    }
    return true;
}

// Whether the list names one file twice. Two transfers must never write such a file at
// once: they would share its temporary file.
bool NamesAFileTwice(const std::vector<File>& list)
{
    std::set<std::string> paths;
    for (const File& entry : list)
        if (!entry.path.empty() && !paths.insert(FsPath(entry.path)).second)
            return true;
    return false;
}

// How many requests are made at once: as set, or one per processor this process may use,
// at least 2 (the server's answer and our decoding overlap even on one) and at most 8;
// never more than there are requests, and one for a list that names a file twice.
unsigned Connections(const DownloadSettings& settings, const std::vector<File>& list, size_t requests)
{
    if (NamesAFileTwice(list))
        return 1;
    const unsigned jobs = settings.transferOptions.jobs > 0 ? settings.transferOptions.jobs
                                                             : std::clamp(UsableProcessors(), 2u, MaxTransferJobs);
    return static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(requests, 1)));
}

// One transfer of the phase: takes requests until none is left or the phase has failed.
// What it leaves unfinished is discarded.
void TransferRequests(TransferPhase& phase, const Transfer& run, std::vector<File>& list, ServerSupport& support)
{
    Transfer transfer(run.Report(), run.Settings(), run.RunStopFunction(), &phase);
    transfer.UseList(list);
    while (const auto request = phase.queue.Take()) {
        transfer.ReceiveEntries(request->first, request->last);
        const bool done = transfer.Handle() &&
                          (request->single   ? RequestLargeEntry(transfer, request->last, list, support)
                           : request->bundle ? RequestBundledEntries(transfer, *request, list, support)
                                             : RequestBatch(transfer, *request, list, support));
        transfer.OutputFile().Abort();
        phase.queue.Finished();
        if (!done) {
            phase.Fail();
            return;
        }
    }
}

} // namespace

void ReportPhaseProblem(RunReport& report, TransferPhase& phase)
{
    if (const std::optional<RequestFailure> cause = phase.FailureCause()) {
        report.SetProblem(MsgFilesFailed, {cause->reason}, MsgAdviceConnection, cause->details);
        return;
    }
    if (const std::optional<TransferPhase::EntryFailure> first = phase.FirstEntryFailure()) {
        if (phase.UntoldEntries() == 1)
            report.SetProblem(MsgFileNotInstalled, {first->path, first->cause.reason}, MsgAdviceFiles, first->cause.details);
        else
            report.SetProblem(MsgFilesNotInstalled, {Utf8ToUtf16(std::to_string(phase.UntoldEntries())), first->path, first->cause.reason},
                              MsgAdviceFiles, first->cause.details);
    }
}

bool DownloadFiles(Transfer& transfer, std::vector<File>& list, int64_t totalBytes, FolderHandles& installation,
                   FolderHandles* installed)
{
    // A folder that cannot be made would fail every entry inside it: it is told (its path as
    // text, the error code as caption), and the phase ends like a failed request.
    std::vector<std::string> created;
    if (const std::optional<FolderFailure> failed = CreateListDirectories(list, installation, created)) {
        RemoveEmptyFolders(installation, created);
        transfer.Report().Tell({failed->folder, ErrorCodeCaption(failed->error), MsgIcon::None});
        return Fail(transfer);
    }
    // Kept bytes of objects this list no longer fetches as they were go, whatever the list.
    RemoveStaleKeptStreams(installation, list);
    if (list.empty()) {
        transfer.Report().SetStatus(MsgUpToDate);
        transfer.Report().Publish();
        return true;
    }
    // What an earlier run could not remove (a crash, kill -9) goes before anything new, but
    // for the parts of entries that come through their packs: their chunks are taken up.
    for (const File& entry : list)
        if (!entry.path.empty() && !TakesPackPath(entry))
            EntryOutput::RemoveLeftover(installation, FsPath(entry.path));
    const std::string game = ExtractFilePath(ExeName()) + FsPath(transfer.Settings().gameExecutable);
    if (!ForceDirectories(ExtractFilePath(game)))
        transfer.Report().Tell({MsgTextNoGameFolder, String(), MsgIcon::Error});
    transfer.Report().SetTaskbarState(TBPF_NORMAL);

    transfer.Report().Change([&](ViewChanges& v) {
        v.totalPosition.Set(0);
        v.totalMax.Set(totalBytes);
    });
    transfer.Report().Publish();

    // Each transfer has a connection, a decoder and an output of its own; they take the
    // requests from one queue, in order. What one of them throws ends the phase and goes
    // on to the run once all have stopped.
    std::deque<TransferRequest> requests = PlanRequests(list);
    const unsigned connections = Connections(transfer.Settings(), list, requests.size());
    TransferPhase phase(transfer.Report(), installation, totalBytes, std::move(requests), connections);
    phase.installed = installed;
    ServerSupport support;
    WorkerGroup transfers(connections, [&](unsigned) { TransferRequests(phase, transfer, list, support); }, [&] { phase.Fail(); });
    transfers.Join();
    // Kept streams stay for the entries a later run still fetches: none once all came (an
    // entry that came through its pack may have kept one as its object in an earlier run).
    RemoveStaleKeptStreams(installation, phase.Failed() || phase.HadFailedEntries() ? list : std::vector<File>());

    // An entry that failed for itself was not installed: the phase has failed, once every
    // other entry had its chance.
    if (phase.Failed() || phase.HadFailedEntries()) {
        RemoveEmptyFolders(installation, created);
        ReportPhaseProblem(transfer.Report(), phase);
        return Fail(transfer);
    }
    transfer.Report().SetStatus(MsgMayStart);
    transfer.Report().Publish();
    return true;
}
