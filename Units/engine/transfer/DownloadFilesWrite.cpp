#include "Units/engine/transfer/DownloadFiles.h"

#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/manifest/Utf8Buffers.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/MessageTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/DecodedSizeLimit.h"
#include "Units/engine/transfer/RequestNames.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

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

// Before transfer.currentFile is put in place: the entry must match every digest the list
// gives it, its MD5 and, when it lists one, its SHA-256 (computed for such entries only),
// signed list or not: the full check compares the SHA-256 where there is one and the MD5
// elsewhere, so a file one of them refuses must never be written. A stream that ends short
// of the entry's "bytes" is refused the same way (the digests would refuse it too). One
// that does not match is told ("Hashes mismatch!", its path the caption) and discarded, so
// the installed file stays; the transfer goes on, but its phase fails.
bool EntryVerified(Transfer& transfer, const Md5Digest& md, const Sha256Digest* sha256)
{
    const File& entry = *transfer.currentFile;
    const bool whole = !entry.bytes || transfer.outputFile.StreamBytesOut() == *entry.bytes;
    if (whole && md == entry.hash && (!entry.sha256 || (sha256 && *sha256 == *entry.sha256)))
        return true;
    MessageBox(MsgTextHashesMismatch, entry.path, MsgIcon::Error);
    transfer.phase->EntryFailed(entry, {}, true);
    return false;
}

// The stream of transfer.currentFile has ended (its file is in place when it was verified):
// move on to the request's next entry, if it has one.
std::optional<std::string> EntryEnded(Transfer& transfer)
{
    ++transfer.currentFile;
    while (transfer.currentFile->size == -1 && !transfer.currentFile->path.empty())
        ++transfer.currentFile;
    // The entries after the request's last belong to other requests, maybe under way.
    if (IsEndMarker(*transfer.currentFile) || transfer.currentFile > transfer.lastFile)
        return std::nullopt;
    transfer.phase->ShowEntry(transfer, *transfer.currentFile);
    transfer.outputFile.SetOutputLimit(DecodedSizeLimit(*transfer.currentFile));
    transfer.outputFile.SetSha256(transfer.currentFile->sha256.has_value());
    return FsPath(transfer.currentFile->path);
}

// The entry at transfer.currentFile fails for a reason of its own: it is not installed, and
// its request goes on with the entries after it. told: a message box told the player (the
// box that ends the run leaves it out); otherwise cause says why.
size_t EntryFailed(Transfer& transfer, const RequestFailure& cause, bool told)
{
    transfer.attempt.entryFailed = true;
    transfer.outputFile.Abort();
    transfer.phase->EntryFailed(*transfer.currentFile, cause, told);
    return 0;
}

// An output that cannot be created or written: its path as text, the error code as caption.
size_t OutputFailed(Transfer& transfer)
{
    MessageBox(Utf8ToUtf16(transfer.outputFile.FailedPath()), ErrorCodeCaption(transfer.outputFile.FailedError()), MsgIcon::None);
    return EntryFailed(transfer, {}, true);
}

// Opens the output of transfer.currentFile at the start of a response (or of the entry
// again, when its earlier bytes were dropped).
bool StartEntry(Transfer& transfer)
{
    File& entry = *transfer.currentFile;
    const std::string path = OutputPathOf(transfer);
    transfer.outputFile.SetOutputLimit(DecodedSizeLimit(entry));
    transfer.outputFile.SetSha256(entry.sha256.has_value());
    if (!transfer.outputFile.Start(transfer.phase->folders, path))
        return false;
    if (transfer.phase->ShowEntry(transfer, entry))
        transfer.report.ShowDetails(true);
    transfer.report.TryPublish();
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
    // A server without the batch endpoint (static files only) is asked for each entry on
    // its own; what it answered here is no entry's stream.
    if (a.EndpointMissing()) {
        a.notServed = true;
        return false;
    }
    // A server that asks for patience gets one connection from now on.
    if (a.httpStatus == 503 || a.httpStatus == 429)
        transfer.phase->queue.OneConnection();
    // An answer that is no stream never reaches the decoder: its status is the cause.
    if (a.httpStatus >= 400) {
        a.declinedStatus = true;
        return false;
    }
    if (a.rangeStart > 0 && a.httpStatus != 206) {
        // The whole object comes again: the entry starts over from its first byte.
        transfer.phase->Dropped(a.rangeStart);
        transfer.outputFile.Abort();
    }
    if (!transfer.outputFile.Active() && !StartEntry(transfer)) {
        OutputFailed(transfer);
        return false;
    }
    return true;
}

} // namespace

size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto& transfer = *static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    // Another request of the phase failed: this one ends here, its entry unfinished.
    if (transfer.StopRequested() || !transfer.KeepToRateLimit(n))
        return 0;
    transfer.BytesArrived();
    if (!transfer.attempt.responseStarted && !ResponseStarts(transfer)) {
        // The page of an answer refused for its status: the box that tells it, once its
        // retries are spent, shows it.
        if (transfer.attempt.declinedStatus)
            transfer.attempt.declinedAnswer.assign(data, n);
        return 0;
    }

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
        // What arrived instead of the stream is the text: a page sent instead tells what went
        // wrong.
        MessageBox(Utf8ToUtf16(std::string_view(data, n)), MsgTextBzError + Utf8ToUtf16(std::to_string(transfer.decodeStatus)),
                   MsgIcon::None);
        return EntryFailed(transfer, {}, true);
    case DownloadDecoder::Outcome::TooLarge:
        return EntryFailed(transfer,
                           {transfer.report.Str(MsgEntryTooLarge),
                            u"Unpacks to more than " + Utf8ToUtf16(std::to_string(DecodedSizeLimit(*transfer.currentFile))) + u" bytes"},
                           false);
    }
    transfer.phase->Received(transfer, static_cast<int64_t>(n), transfer.outputFile.StreamBytesIn());
    transfer.report.TryPublish();
    return n;
}

std::string OutputPathOf(const Transfer& transfer)
{
    const File& entry = *transfer.currentFile;
    return transfer.currentFile == transfer.firstFile ? FirstOutputPath(entry) : FsPath(entry.path);
}

std::optional<FolderFailure> CreateListDirectories(const std::vector<File>& list, FolderHandles& installation,
                                                   std::vector<std::string>& created)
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
        const bool existed = installation.Folder(FsPath(folder)) != nullptr;
        if (!installation.Create(FsPath(folder)))
            return FolderFailure{folder, errno};
        if (!existed)
            created.push_back(FsPath(folder));
    }
    return std::nullopt;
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
    transfer.phase->Dropped(transfer.outputFile.StreamBytesIn());
    transfer.outputFile.Abort();
}
