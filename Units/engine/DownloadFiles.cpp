#include "Units/engine/DownloaderThreadTransfer.h"
#include "Units/engine/MessageTexts.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/EntryOutput.h"
#include "Units/engine/RequestAttempts.h"
#include "Units/engine/RequestNames.h"
#include "Units/engine/RunReport.h"
#include "Units/engine/Transfer.h"
#include "Units/engine/Utf8Buffers.h"

namespace {

bool Fail(Transfer& transfer)
{
    transfer.outputFile.Abort();
    // A run asked to stop leaves the views alone: its window is going away.
    if (transfer.StopRequested())
        return false;
    transfer.report.SetStatus(MsgCouldNotUpdate);
    transfer.report.Publish();
    return false;
}

// A request of its own for the large entry at transfer.currentFile. An attempt after one
// that was cut asks for the rest of the object and feeds it to the same decoder.
bool RequestSingleFile(Transfer& transfer, size_t index, const std::vector<File>& list)
{
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return false;
    transfer.requestUrl = SingleFileUrl(Utf16ToUtf8(transfer.settings.address), ToUtf8(transfer.currentFile->path));
    std::string range;
    const auto prepare = [&](int) {
        curl_easy_reset(handle.get());
        SetDownloadOptions(handle.get(), transfer);
        curl_easy_setopt(handle.get(), CURLOPT_URL, transfer.requestUrl.c_str());
        if (transfer.outputFile.Active() && transfer.outputFile.StreamBytesIn() > 0) {
            transfer.attempt.rangeStart = transfer.outputFile.StreamBytesIn();
            range = std::to_string(transfer.attempt.rangeStart) + "-";
            curl_easy_setopt(handle.get(), CURLOPT_RANGE, range.c_str());
        }
    };
    return PerformRequest(transfer, handle.get(), prepare,
                          [&](CURLcode) { return EntriesComplete(transfer, list, index); });
}

// The batches from transfer.currentFile on. An attempt after one that was cut names the
// batch's entries from the interrupted one on.
bool RequestBatches(Transfer& transfer, std::vector<File>& list)
{
    CURL* handle = transfer.Handle();
    transfer.requestUrl = Utf16ToUtf8(transfer.settings.address) + "download.php";
    std::string body;
    for (const size_t last : BatchEnds(list, static_cast<size_t>(transfer.currentFile - list.begin()))) {
        const auto prepare = [&](int number) {
            if (number > 0)
                DropPartialEntry(transfer);
            std::string names;
            for (size_t i = static_cast<size_t>(transfer.currentFile - list.begin()); i <= last; ++i)
                names += ToUtf8(list[i].path) + ".bz2;";
            names.pop_back();
            body = BatchBody(names);
            curl_easy_reset(handle);
            SetDownloadOptions(handle, transfer);
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_URL, transfer.requestUrl.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
        };
        if (!PerformRequest(transfer, handle, prepare, [&](CURLcode) { return EntriesComplete(transfer, list, last); }))
            return Fail(transfer);
    }
    return true;
}

} // namespace

bool DownloadFiles(Transfer& transfer, std::vector<File>& list)
{
    // A folder that cannot be made would fail every entry inside it: end like a failed request.
    if (!CreateListDirectories(list))
        return Fail(transfer);
    if (list.empty()) {
        transfer.report.SetStatus(MsgUpToDate);
        transfer.report.Publish();
        return true;
    }
    // What an earlier run could not remove (a crash, kill -9) goes before anything new.
    for (const File& entry : list)
        if (!entry.path.empty())
            EntryOutput::RemoveLeftover(FsPath(entry.path));
    const std::string game = ExtractFilePath(ExeName()) + FsPath(transfer.settings.gameExecutable);
    if (!ForceDirectories(ExtractFilePath(game)))
        MessageBox(MsgTextNoGameFolder, String(), MsgIcon::Error);
    transfer.report.SetTaskbarState(TBPF_NORMAL);

    transfer.currentFile = list.begin();
    transfer.firstFile = list.begin();
    transfer.receivedBytes = 0;
    transfer.digestMismatch = false;
    transfer.report.viewChanges.totalPosition.Set(0);
    transfer.report.viewChanges.totalMax.Set(transfer.totalBytes);
    transfer.report.Publish();

    transfer.sampleTime = QueryCounter();
    while (transfer.currentFile->size > LargeFileSize) {
        const size_t index = static_cast<size_t>(transfer.currentFile - list.begin());
        if (!RequestSingleFile(transfer, index, list))
            return Fail(transfer);
    }
    if (!RequestBatches(transfer, list))
        return false;
    // An entry that did not match its digest was not installed: the phase has failed.
    if (transfer.digestMismatch)
        return Fail(transfer);
    transfer.report.SetStatus(MsgMayStart);
    transfer.report.Publish();
    return true;
}
