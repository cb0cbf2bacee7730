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
#include "Units/engine/transfer/EntryVerified.h"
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

// Before transfer.currentFile is put in place: one that is not what the list says
// (EntryVerified.h) is told ("Hashes mismatch!", its path the caption) and discarded, so the
// installed file stays; the transfer goes on, but its phase fails.
bool EntryVerified(Transfer& transfer, const Md5Digest& md, const Sha256Digest* sha256)
{
    const File& entry = *transfer.currentFile;
    const EntryDigests digests{md, sha256 ? std::optional<Sha256Digest>(*sha256) : std::nullopt};
    if (Verified(entry, digests, transfer.outputFile.StreamBytesOut()))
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
// again, when its earlier bytes were dropped); with takeUp, from the compressed bytes an
// earlier run kept of it, if they are still of use.
bool StartEntry(Transfer& transfer, bool takeUp = false)
{
    File& entry = *transfer.currentFile;
    const std::string path = OutputPathOf(transfer);
    transfer.outputFile.SetOutputLimit(DecodedSizeLimit(entry));
    transfer.outputFile.SetSha256(entry.sha256.has_value());
    if (takeUp) {
        if (!transfer.outputFile.TakeUp(transfer.phase->folders, path, entry))
            return false;
        // The kept bytes need not come: the amount expects the rest only.
        const int64_t kept = transfer.outputFile.StreamBytesIn();
        transfer.phase->Replanned(entry.size, entry.size - kept);
    } else if (!transfer.outputFile.Start(transfer.phase->folders, path)) {
        return false;
    }
    if (transfer.phase->ShowEntry(transfer, entry))
        transfer.report.ShowDetails(true);
    // A large entry's name is handed over for sure (another transfer's next entry would
    // replace it in a hand-over left to later); a small one's may give way.
    if (entry.size > LargeFileSize)
        transfer.report.Publish();
    else
        transfer.report.TryPublish();
    if (takeUp)
        transfer.phase->Received(transfer, 0, transfer.outputFile.StreamBytesIn());
    return true;
}

} // namespace

bool TakeUpEntry(Transfer& transfer)
{
    return StartEntry(transfer, true);
}

bool ResponseStarts(Transfer& transfer)
{
    Transfer::Attempt& a = transfer.attempt;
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

size_t DownloadWriteCallback(const char* data, size_t n, Transfer& transfer)
{
    const int64_t before = transfer.outputFile.StreamBytesIn();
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
        // Kept bytes of an earlier run that the server's rest does not go on from: the object
        // comes again from its first byte, and no box tells of it.
        if (transfer.outputFile.TakenUp()) {
            transfer.phase->Received(transfer, static_cast<int64_t>(n), before);
            transfer.phase->Dropped(before + static_cast<int64_t>(n));
            transfer.attempt.retry = true;
            return 0;
        }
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
