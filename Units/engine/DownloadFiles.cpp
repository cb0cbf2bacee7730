#include "Units/engine/DownloaderThread.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/DownloaderThreadTransfer.h"
#include "Units/engine/RequestNames.h"
#include "Units/engine/Utf8Buffers.h"

#include <memory>

namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

bool Fail(TDownloaderThread& run)
{
    run.outputFile.Abort();
    run.SetStatus(MsgCouldNotUpdate);
    run.Publish();
    return false;
}

// A request of its own for the entry at run.currentFile.
bool RequestSingleFile(TDownloaderThread& run)
{
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (!handle)
        return false;
    run.requestUrl = SingleFileUrl(Utf16ToUtf8(run.settings.address), ToUtf8(run.currentFile->path));
    SetDownloadOptions(handle.get(), run);
    curl_easy_setopt(handle.get(), CURLOPT_URL, run.requestUrl.c_str());
    return curl_easy_perform(handle.get()) == CURLE_OK;
}

bool RequestBatches(TDownloaderThread& run, std::vector<File>& list)
{
    run.requestUrl = Utf16ToUtf8(run.settings.address) + "download.php";
    curl_easy_reset(TransferHandle);
    SetDownloadOptions(TransferHandle, run);
    curl_easy_setopt(TransferHandle, CURLOPT_POST, 1L);
    curl_easy_setopt(TransferHandle, CURLOPT_URL, run.requestUrl.c_str());

    size_t i = static_cast<size_t>(run.currentFile - list.begin());
    for (const size_t last : BatchEnds(list, i)) {
        std::string names;
        for (; i <= last; ++i)
            names += ToUtf8(list[i].path) + ".bz2;";
        names.pop_back();
        const std::string body = BatchBody(names);
        curl_easy_setopt(TransferHandle, CURLOPT_POSTFIELDS, body.c_str());
        if (curl_easy_perform(TransferHandle) != CURLE_OK || !EntriesComplete(run, list, last))
            return Fail(run);
    }
    // With a release key, an entry that did not match the signed list was not installed.
    if (run.digestMismatch && !run.settings.trustedKey.empty())
        return Fail(run);
    run.SetStatus(MsgMayStart);
    run.Publish();
    return true;
}

} // namespace

bool DownloadFiles(TDownloaderThread& run, std::vector<File>& list)
{
    // A folder that cannot be made would fail every entry inside it: end like a failed request.
    if (!CreateListDirectories(list))
        return Fail(run);
    if (list.empty()) {
        run.SetStatus(MsgUpToDate);
        run.Publish();
        return true;
    }
    const std::string game = ExtractFilePath(ExeName()) + FsPath(run.settings.gameExecutable);
    if (!ForceDirectories(ExtractFilePath(game)))
        MessageBox(u"Nie utworzono dla run_custom", String(), MsgIcon::Error);
    run.SetTaskbarState(TBPF_NORMAL);

    run.currentFile = list.begin();
    run.receivedBytes = 0;
    run.digestMismatch = false;
    run.viewChanges.totalPosition.Set(0);
    run.viewChanges.totalMax.Set(run.totalBytes);
    run.Publish();

    SetDownloadOptions(TransferHandle, run);
    run.sampleTime = QueryCounter();
    while (run.currentFile->size > LargeFileSize) {
        const size_t index = static_cast<size_t>(run.currentFile - list.begin());
        if (!RequestSingleFile(run) || !EntriesComplete(run, list, index))
            return Fail(run);
    }
    return RequestBatches(run, list);
}
