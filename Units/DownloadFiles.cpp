/*
 * Downloads the entries of list, first the leading large ones with one request each, then the rest
 * in POST batches. Both ways share transfer: currentFile marks the entry being fetched and must
 * have moved on once a request succeeds, since the loop and the first batch index read it again. A
 * request counts only when curl reports success and EntriesComplete agrees; otherwise Fail ends
 * the run.
 */
#include "Units/DownloaderThreadTransfer.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/RequestNames.h"
#include "Units/RunReport.h"
#include "Units/Transfer.h"
#include "Units/Utf8Buffers.h"

namespace {

bool Fail(Transfer& transfer)
{
    transfer.outputFile.Abort();
    transfer.report.SetStatus(MsgCouldNotUpdate);
    transfer.report.Publish();
    return false;
}

// A request of its own for the entry at transfer.currentFile.
bool RequestSingleFile(Transfer& transfer)
{
    // A separate handle, freed on return, leaves the options on transfer.Handle() untouched.
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return false;
    transfer.requestUrl = SingleFileUrl(Utf16ToUtf8(transfer.settings.address), ToUtf8(transfer.currentFile->path));
    SetDownloadOptions(handle.get(), transfer);
    curl_easy_setopt(handle.get(), CURLOPT_URL, transfer.requestUrl.c_str());
    return curl_easy_perform(handle.get()) == CURLE_OK;
}

bool RequestBatches(Transfer& transfer, std::vector<File>& list)
{
    transfer.requestUrl = Utf16ToUtf8(transfer.settings.address) + "download.php";
    // The reset clears the options DownloadFiles set on this handle, so they are set again before
    // the POST ones.
    curl_easy_reset(transfer.Handle());
    SetDownloadOptions(transfer.Handle(), transfer);
    curl_easy_setopt(transfer.Handle(), CURLOPT_POST, 1L);
    curl_easy_setopt(transfer.Handle(), CURLOPT_URL, transfer.requestUrl.c_str());

    // If two entries were fetched singly, i is 2; batch ends 3 and 4 then give one request for
    // entries 2 and 3 and one for entry 4.
    size_t i = static_cast<size_t>(transfer.currentFile - list.begin());
    for (const size_t last : BatchEnds(list, i)) {
        std::string names;
        for (; i <= last; ++i)
            names += ToUtf8(list[i].path) + ".bz2;";
        // Drops the last semicolon: "a.bz2;b.bz2;" becomes "a.bz2;b.bz2".
        names.pop_back();
        // curl does not copy CURLOPT_POSTFIELDS data, so body has to live until the transfer ends.
        const std::string body = BatchBody(names);
        curl_easy_setopt(transfer.Handle(), CURLOPT_POSTFIELDS, body.c_str());
        if (curl_easy_perform(transfer.Handle()) != CURLE_OK || !EntriesComplete(transfer, list, last))
            return Fail(transfer);
    }
    transfer.report.SetStatus(MsgMayStart);
    transfer.report.Publish();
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
    const std::string game = ExtractFilePath(ExeName()) + FsPath(transfer.settings.gameExecutable);
    // Failure here only shows a message; the download goes on.
    if (!ForceDirectories(ExtractFilePath(game)))
        MessageBox(u"Nie utworzono dla run_custom", String(), MsgIcon::Error);
    transfer.report.SetTaskbarState(TBPF_NORMAL);

    transfer.currentFile = list.begin();
    transfer.receivedBytes = 0;
    transfer.digestMismatch = false;
    transfer.report.viewChanges.totalPosition.Set(0);
    transfer.report.viewChanges.totalMax.Set(transfer.totalBytes);
    transfer.report.Publish();

    SetDownloadOptions(transfer.Handle(), transfer);
    transfer.sampleTime = QueryCounter();
    // Stops at the first entry not above LargeFileSize; larger ones behind it go into batches.
    while (transfer.currentFile->size > LargeFileSize) {
        const size_t index = static_cast<size_t>(transfer.currentFile - list.begin());
        if (!RequestSingleFile(transfer) || !EntriesComplete(transfer, list, index))
            return Fail(transfer);
    }
    return RequestBatches(transfer, list);
}
