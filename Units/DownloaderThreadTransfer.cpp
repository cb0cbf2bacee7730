/*
 * Turns the bytes of a transfer phase into files. libcurl hands chunks to DownloadWriteCallback,
 * which opens the first output, feeds the decoder and publishes progress. When a stream ends
 * inside a chunk, the decoder calls EntryEnded, which checks the digest, advances currentFile and
 * returns the next output path. Around the requests, CreateListDirectories makes the folders,
 * BatchEnds splits the list, and EntriesComplete judges by currentFile whether everything asked
 * for has arrived.
 */
#include "Units/DownloaderThreadTransfer.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/AmountText.h"
#include "Units/RunReport.h"
#include "Units/RequestNames.h"
#include "Units/SpeedText.h"
#include "Units/Transfer.h"
#include "Units/Utf8Buffers.h"

#include <cerrno>
#include <set>
#include <sys/stat.h>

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
    transfer.report.viewChanges.statusText.Set(transfer.report.Str(MsgDownloading) + entry.path);
    transfer.report.viewChanges.filePosition.Set(0);
    transfer.report.viewChanges.fileMax.Set(entry.size);
}

// The stream of transfer.currentFile has ended and its file is in place: check it and move on.
std::optional<std::string> EntryEnded(Transfer& transfer, const Md5Digest& md)
{
    const File& done = *transfer.currentFile;
    if (md != done.hash) {
        MessageBox(u"Hashes mismatch!", done.path, MsgIcon::Error);
        // A mismatch does not stop the stream: the entries behind it are still received, and the
        // flag stays set for the end of the phase.
        transfer.digestMismatch = true;
    }
    ++transfer.currentFile;
    // Entries of size -1 are passed over; the end marker's empty path stops the loop before it can
    // run off the list.
    while (transfer.currentFile->size == -1 && !transfer.currentFile->path.empty())
        ++transfer.currentFile;
    if (IsEndMarker(*transfer.currentFile))
        return std::nullopt;
    ShowEntry(transfer, *transfer.currentFile);
    return FsPath(transfer.currentFile->path);
}

size_t OutputFailed(const Transfer& transfer)
{
    MessageBox(Utf8ToUtf16(transfer.outputFile.FailedPath()), ErrorCodeText(transfer.outputFile.FailedError()), MsgIcon::None);
    return 0;
}

} // namespace

// Returns n to go on; a different count makes libcurl end the request with a write error, so the
// failure paths return 0.
size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto& transfer = *static_cast<Transfer*>(userdata);
    const size_t n = size * count;

    // A zero count marks the first chunk of a phase, so it must be reset before one starts. Later
    // outputs get their paths from EntryEnded.
    if (transfer.receivedBytes == 0) {
        if (!transfer.outputFile.Start(FirstOutputPath(*transfer.currentFile)))
            return OutputFailed(transfer);
        transfer.report.viewChanges.statusId.Set(-MsgDownloading);
        ShowEntry(transfer, *transfer.currentFile);
        transfer.report.viewChanges.speedText.Set(String());
        transfer.report.ShowDetails(true);
        transfer.report.Publish();
        transfer.sampleBytes = 0;
    }

    const auto outcome =
        transfer.outputFile.Decode(data, n, [&transfer](const Md5Digest& md) { return EntryEnded(transfer, md); });
    transfer.decodeStatus = transfer.outputFile.Status();
    if (outcome == DownloadDecoder::Outcome::OutputError)
        return OutputFailed(transfer);
    if (outcome == DownloadDecoder::Outcome::DecodeError) {
        MessageBox(Utf8ToUtf16(std::string_view(data, n)), u"BZ_Error: " + Utf8ToUtf16(std::to_string(transfer.decodeStatus)),
                   MsgIcon::None);
        return 0;
    }

    transfer.receivedBytes += static_cast<int64_t>(n);
    transfer.report.viewChanges.totalPosition.Set(transfer.receivedBytes);
    transfer.report.viewChanges.filePosition.Set(transfer.outputFile.StreamBytesIn());
    transfer.report.viewChanges.downloadText.Set(AmountText(transfer.receivedBytes, transfer.totalBytes));

    const int64_t now = QueryCounter();
    // Speed is sampled over more than one second: 3,000,000 new bytes in 1.5 s pass 2,000,000 to
    // FormatSpeed.
    if (now - transfer.sampleTime > transfer.counterFrequency) {
        const double seconds = static_cast<double>(now - transfer.sampleTime) / static_cast<double>(transfer.counterFrequency);
        transfer.report.viewChanges.speedText.Set(FormatSpeed(static_cast<double>(transfer.receivedBytes - transfer.sampleBytes) / seconds));
        transfer.sampleTime = now;
        transfer.sampleBytes = transfer.receivedBytes;
    }
    transfer.report.Publish();
    return n;
}

bool CreateListDirectories(const std::vector<File>& list)
{
    // The set drops duplicates and sorts a parent before its children, the order mkdir needs:
    // "a\b\c.txt" gives "a", then "a\b".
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
        if (mkdir(path.c_str(), 0755) != 0) {
            MessageBox(folder, ErrorCodeText(errno), MsgIcon::None);
            return false;
        }
    }
    return true;
}

// Returns the index of the last entry in each batch; the list's final element, the end marker, is
// left out. The entry that passes the limit still belongs to its batch: with a limit of 100 and
// sizes 60, 50, 30 plus the marker, the ends are 1 and 2.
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

void SetDownloadOptions(CURL* handle, Transfer& transfer)
{
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DownloadWriteCallback);
    transfer.SetCommonOptions(handle);
}

bool EntriesComplete(Transfer& transfer, const std::vector<File>& list, size_t last)
{
    // currentFile moves past an entry only when its stream has ended: with last = 4, index 5 means
    // complete, while index 4 means the entry was cut and its output is dropped.
    if (transfer.currentFile - list.begin() > static_cast<std::ptrdiff_t>(last))
        return true;
    transfer.outputFile.Abort();
    return false;
}
