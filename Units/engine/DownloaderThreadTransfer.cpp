#include "Units/engine/DownloaderThreadTransfer.h"
#include "Units/engine/MessageTexts.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"
#include "Units/engine/AmountText.h"
#include "Units/engine/RunReport.h"
#include "Units/engine/RequestNames.h"
#include "Units/engine/SpeedText.h"
#include "Units/engine/Transfer.h"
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

void ShowEntry(Transfer& transfer, const File& entry)
{
    transfer.report.viewChanges.statusText.Set(FormatStr(transfer.report.Str(MsgDownloading), entry.path));
    transfer.report.viewChanges.filePosition.Set(0);
    transfer.report.viewChanges.fileMax.Set(entry.size);
}

// An object decodes to at most this much: its declared size times the most bzip2 can
// pack (about 1.4 million to one, for long runs of one byte), and never beyond 64 GiB.
uint64_t OutputLimit(const File& entry)
{
    constexpr uint64_t worstRatio = 1500000;
    constexpr uint64_t cap = 64ull << 30;
    const uint64_t size = entry.size > 0 ? static_cast<uint64_t>(entry.size) : 1;
    return size >= cap / worstRatio ? cap : size * worstRatio;
}

// Before transfer.currentFile is put in place: the entry must match the list by MD5 and,
// in a run that trusts a release key (only then is the SHA-256 computed), by the listed
// SHA-256 too. One that does not is discarded, so the installed file stays, and the
// transfer goes on but its phase fails.
bool EntryVerified(Transfer& transfer, const Md5Digest& md, const Sha256Digest* sha256)
{
    const File& entry = *transfer.currentFile;
    if (md == entry.hash && (!sha256 || !entry.sha256 || *sha256 == *entry.sha256))
        return true;
    MessageBox(MsgTextHashesMismatch, entry.path, MsgIcon::Error);
    transfer.digestMismatch = true;
    return false;
}

// The stream of transfer.currentFile has ended (its file is in place when it was verified):
// move on.
std::optional<std::string> EntryEnded(Transfer& transfer)
{
    ++transfer.currentFile;
    while (transfer.currentFile->size == -1 && !transfer.currentFile->path.empty())
        ++transfer.currentFile;
    if (IsEndMarker(*transfer.currentFile))
        return std::nullopt;
    ShowEntry(transfer, *transfer.currentFile);
    transfer.outputFile.SetOutputLimit(OutputLimit(*transfer.currentFile));
    return FsPath(transfer.currentFile->path);
}

size_t Failed(Transfer& transfer)
{
    transfer.attempt.failed = true;
    return 0;
}

size_t OutputFailed(Transfer& transfer)
{
    MessageBox(Utf8ToUtf16(transfer.outputFile.FailedPath()), ErrorCodeText(transfer.outputFile.FailedError()), MsgIcon::None);
    return Failed(transfer);
}

// Opens the output of transfer.currentFile at the start of a response (or of the entry
// again, when its earlier bytes were dropped).
bool StartEntry(Transfer& transfer)
{
    File& entry = *transfer.currentFile;
    const std::string path = transfer.currentFile == transfer.firstFile ? FirstOutputPath(entry) : FsPath(entry.path);
    transfer.outputFile.SetOutputLimit(OutputLimit(entry));
    if (!transfer.outputFile.Start(path, !transfer.settings.trustedKey.empty()))
        return false;
    ViewChanges& v = transfer.report.viewChanges;
    if (transfer.receivedBytes == 0) {
        v.statusId.Set(-MsgDownloading);
        ShowEntry(transfer, entry);
        v.speedText.Set(String());
        transfer.report.ShowDetails(true);
        transfer.sampleBytes = 0;
    } else {
        ShowEntry(transfer, entry);
    }
    transfer.report.Publish();
    return true;
}

// The first bytes of a response: an answer to retry is declined, a range the server did
// not honour drops what the entry had, and the entry's output is opened when it has none.
// False when the callback must stop the request.
bool ResponseStarts(Transfer& transfer)
{
    Transfer::Attempt& a = transfer.attempt;
    a.responseStarted = true;
    curl_easy_getinfo(a.handle, CURLINFO_RESPONSE_CODE, &a.httpStatus);
    if (a.httpStatus >= 500 && a.number < RetryCount) {
        a.declinedStatus = true;
        return false;
    }
    if (a.rangeStart > 0 && a.httpStatus != 206) {
        // The whole object comes again: the entry starts over from its first byte.
        transfer.receivedBytes -= a.rangeStart;
        transfer.outputFile.Abort();
    }
    if (!transfer.outputFile.Active() && !StartEntry(transfer)) {
        OutputFailed(transfer);
        return false;
    }
    return true;
}

String HttpStatusNote(const Transfer& transfer)
{
    const long status = transfer.attempt.httpStatus;
    if (status == 0 || (status >= 200 && status < 300))
        return String();
    return u"\n\nHTTP status " + Utf8ToUtf16(std::to_string(status));
}

} // namespace

size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto& transfer = *static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    transfer.BytesArrived();
    if (!transfer.attempt.responseStarted && !ResponseStarts(transfer))
        return 0;

    const auto outcome = transfer.outputFile.Decode(
        data, n, [&transfer](const Md5Digest&) { return EntryEnded(transfer); },
        [&transfer](const Md5Digest& md, const Sha256Digest* sha256) { return EntryVerified(transfer, md, sha256); });
    transfer.decodeStatus = transfer.outputFile.Status();
    switch (outcome) {
    case DownloadDecoder::Outcome::Consumed:
        break;
    case DownloadDecoder::Outcome::OutputError:
        return OutputFailed(transfer);
    case DownloadDecoder::Outcome::DecodeError:
        MessageBox(Utf8ToUtf16(std::string_view(data, n)) + HttpStatusNote(transfer),
                   MsgTextBzError + Utf8ToUtf16(std::to_string(transfer.decodeStatus)), MsgIcon::None);
        return Failed(transfer);
    case DownloadDecoder::Outcome::TooLarge:
        MessageBox(transfer.currentFile->path,
                   u"Unpacks to more than " + Utf8ToUtf16(std::to_string(OutputLimit(*transfer.currentFile))) + u" bytes",
                   MsgIcon::Error);
        return Failed(transfer);
    }

    ViewChanges& v = transfer.report.viewChanges;
    transfer.receivedBytes += static_cast<int64_t>(n);
    v.totalPosition.Set(transfer.receivedBytes);
    v.filePosition.Set(transfer.outputFile.StreamBytesIn());
    v.downloadText.Set(AmountText(transfer.receivedBytes, transfer.totalBytes));

    const int64_t now = QueryCounter();
    if (now - transfer.sampleTime > transfer.counterFrequency) {
        const double seconds = static_cast<double>(now - transfer.sampleTime) / static_cast<double>(transfer.counterFrequency);
        v.speedText.Set(FormatSpeed(static_cast<double>(transfer.receivedBytes - transfer.sampleBytes) / seconds));
        transfer.sampleTime = now;
        transfer.sampleBytes = transfer.receivedBytes;
    }
    transfer.report.Publish();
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
    size_t names = 0;
    size_t nameBytes = 0;
    for (size_t i = first; i + 1 < n; ++i) {
        // The server takes at most BatchNameLimit names in BatchNameBytesLimit bytes of list.
        const size_t bytes = ToUtf8(list[i].path).size() + 5; // ".bz2;"
        if (names > 0 && (names == BatchNameLimit || nameBytes + bytes - 1 > BatchNameBytesLimit)) {
            ends.push_back(i - 1);
            sum = 0;
            names = 0;
            nameBytes = 0;
        }
        sum += static_cast<uint32_t>(list[i].size);
        ++names;
        nameBytes += bytes;
        if (sum <= BatchLimit && i != n - 2)
            continue;
        ends.push_back(i);
        sum = 0;
        names = 0;
        nameBytes = 0;
    }
    return ends;
}

void SetDownloadOptions(CURL* handle, Transfer& transfer)
{
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DownloadWriteCallback);
    transfer.SetCommonOptions(handle);
}

bool EntriesComplete(const Transfer& transfer, const std::vector<File>& list, size_t last)
{
    return transfer.currentFile - list.begin() > static_cast<std::ptrdiff_t>(last);
}

void DropPartialEntry(Transfer& transfer)
{
    if (!transfer.outputFile.Active())
        return;
    transfer.receivedBytes -= transfer.outputFile.StreamBytesIn();
    transfer.outputFile.Abort();
}
