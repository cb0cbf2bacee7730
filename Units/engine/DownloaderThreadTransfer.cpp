#include "Units/engine/DownloaderThreadTransfer.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"
#include "Units/engine/AmountText.h"
#include "Units/engine/DownloaderThread.h"
#include "Units/engine/RequestNames.h"
#include "Units/engine/SpeedText.h"
#include "Units/engine/Utf8Buffers.h"

#include <cerrno>
#include <set>

namespace {

// Where the first entry of a transfer is written: a new copy of the running updater goes
// beside it, under its name followed by ".new", for the self-update script to put in place.
std::string FirstOutputPath(const File& entry)
{
    const String updaterName = Utf8ToUtf16(ExtractFileName(ExeName()));
    return FsPath(entry.path) + (entry.path == updaterName ? ".new" : "");
}

void ShowEntry(TDownloaderThread& run, const File& entry)
{
    run.viewChanges.statusText.Set(FormatStr(run.Str(MsgDownloading), entry.path));
    run.viewChanges.filePosition.Set(0);
    run.viewChanges.fileMax.Set(entry.size);
}

// Before run.currentFile is committed, in a run that trusts a release key: the entry must
// match the signed list by MD5 and, when the list names one, by SHA-256. One that does not
// is discarded, so the installed file stays, and fails the transfer phase.
bool EntryVerified(TDownloaderThread& run, const Md5Digest& md, const Sha256Digest* sha256)
{
    const File& entry = *run.currentFile;
    if (md == entry.hash && (!entry.sha256 || (sha256 && *sha256 == *entry.sha256)))
        return true;
    MessageBox(u"Hashes mismatch!", entry.path, MsgIcon::Error);
    run.digestMismatch = true;
    return false;
}

// The stream of run.currentFile has ended and its file is in place: check it and move on.
std::optional<std::string> EntryEnded(TDownloaderThread& run, const Md5Digest& md)
{
    const File& done = *run.currentFile;
    if (run.settings.trustedKey.empty() && md != done.hash) {
        MessageBox(u"Hashes mismatch!", done.path, MsgIcon::Error);
        run.digestMismatch = true;
    }
    ++run.currentFile;
    while (run.currentFile->size == -1 && !run.currentFile->path.empty())
        ++run.currentFile;
    if (IsEndMarker(*run.currentFile))
        return std::nullopt;
    ShowEntry(run, *run.currentFile);
    return FsPath(run.currentFile->path);
}

size_t OutputFailed(const TDownloaderThread& run)
{
    MessageBox(Utf8ToUtf16(run.outputFile.FailedPath()), ErrorCodeText(run.outputFile.FailedError()), MsgIcon::None);
    return 0;
}

} // namespace

size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto& run = *static_cast<TDownloaderThread*>(userdata);
    const size_t n = size * count;

    if (run.receivedBytes == 0) {
        if (!run.outputFile.Start(FirstOutputPath(*run.currentFile), !run.settings.trustedKey.empty()))
            return OutputFailed(run);
        run.viewChanges.statusId.Set(-MsgDownloading);
        ShowEntry(run, *run.currentFile);
        run.viewChanges.speedText.Set(String());
        run.ShowDetails(true);
        run.Publish();
        run.sampleBytes = 0;
    }

    DownloadDecoder::EntryCheck verify;
    if (!run.settings.trustedKey.empty())
        verify = [&run](const Md5Digest& md, const Sha256Digest* sha256) { return EntryVerified(run, md, sha256); };
    const auto outcome =
        run.outputFile.Decode(data, n, [&run](const Md5Digest& md) { return EntryEnded(run, md); }, verify);
    run.decodeStatus = run.outputFile.Status();
    if (outcome == DownloadDecoder::Outcome::OutputError)
        return OutputFailed(run);
    if (outcome == DownloadDecoder::Outcome::DecodeError) {
        MessageBox(Utf8ToUtf16(std::string_view(data, n)), u"BZ_Error: " + Utf8ToUtf16(std::to_string(run.decodeStatus)),
                   MsgIcon::None);
        return 0;
    }

    run.receivedBytes += static_cast<int64_t>(n);
    run.viewChanges.totalPosition.Set(run.receivedBytes);
    run.viewChanges.filePosition.Set(run.outputFile.StreamBytesIn());
    run.viewChanges.downloadText.Set(AmountText(run.receivedBytes, run.totalBytes));

    const int64_t now = QueryCounter();
    if (now - run.sampleTime > run.counterFrequency) {
        const double seconds = static_cast<double>(now - run.sampleTime) / static_cast<double>(run.counterFrequency);
        run.viewChanges.speedText.Set(FormatSpeed(static_cast<double>(run.receivedBytes - run.sampleBytes) / seconds));
        run.sampleTime = now;
        run.sampleBytes = run.receivedBytes;
    }
    run.Publish();
    return n;
}

bool CreateListDirectories(const std::vector<File>& list)
{
    std::set<String> folders;
    for (const File& entry : list) {
        const size_t last = entry.path.rfind(u'\\');
        if (last == String::npos)
            continue;
        for (size_t b = entry.path.find(u'\\'); b <= last; b = entry.path.find(u'\\', b + 1))
            folders.insert(entry.path.substr(0, b));
    }
    for (const String& folder : folders) {
        const std::string path = FsPath(folder);
        if (DirectoryExists(path))
            continue;
        if (!CreateFolder(path)) {
            MessageBox(folder, ErrorCodeText(errno), MsgIcon::None);
            return false;
        }
    }
    return true;
}

std::vector<size_t> BatchEnds(const std::vector<File>& list, size_t first)
{
    std::vector<size_t> ends;
    const size_t n = list.size();
    uint32_t sum = 0;
    for (size_t i = first; i + 1 < n; ++i) {
        sum += static_cast<uint32_t>(list[i].size);
        if (sum <= BatchLimit && i != n - 2)
            continue;
        ends.push_back(i);
        sum = 0;
    }
    return ends;
}

void SetDownloadOptions(CURL* handle, TDownloaderThread& run)
{
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DownloadWriteCallback);
    if (run.settings.skipPeerVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (run.settings.skipHostVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

bool EntriesComplete(TDownloaderThread& run, const std::vector<File>& list, size_t last)
{
    if (run.currentFile - list.begin() > static_cast<std::ptrdiff_t>(last))
        return true;
    run.outputFile.Abort();
    return false;
}
