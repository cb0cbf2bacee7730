#include "Units/engine/transfer/DownloadFiles.h"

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

// Before entry is put in place: one that is not what the list says (EntryVerified.h) is told
// ("Hashes mismatch!", its path the caption) and discarded, so the installed file stays; the
// transfer goes on, but its phase fails.
bool EntryVerified(Transfer& transfer, const File& entry, const Md5Digest& md, const Sha256Digest* sha256)
{
    const EntryDigests digests{md, sha256 ? std::optional<Sha256Digest>(*sha256) : std::nullopt};
    if (Verified(entry, digests, transfer.OutputFile().StreamBytesOut()))
        return true;
    transfer.Report().Tell({MsgTextHashesMismatch, entry.path, MsgIcon::Error});
    transfer.Phase()->EntryFailed(entry, {}, true);
    return false;
}

// The stream of the current entry has ended (its file is in place when it was verified):
// move on to the request's next entry, if it has one, and open it as next.
std::optional<std::string> EntryEnded(Transfer& transfer)
{
    if (!transfer.NextEntry())
        return std::nullopt;
    const File& next = transfer.CurrentFile();
    transfer.Phase()->ShowEntry(transfer, next);
    transfer.OutputFile().SetOutputLimit(DecodedSizeLimit(next));
    transfer.OutputFile().SetSha256(next.sha256.has_value());
    return FsPath(next.path);
}

// entry fails for a reason of its own: it is not installed, and its request goes on with
// the entries after it. told: a message box told the player (the box that ends the run
// leaves it out); otherwise cause says why.
size_t EntryFailed(Transfer& transfer, const File& entry, const RequestFailure& cause, bool told)
{
    transfer.ThisAttempt().entryFailed = true;
    transfer.OutputFile().Abort();
    transfer.Phase()->EntryFailed(entry, cause, told);
    return 0;
}

// An output that cannot be created or written: its path as text, the error code as caption.
size_t OutputFailed(Transfer& transfer, const File& entry)
{
    transfer.Report().Tell(
        {Utf8ToUtf16(transfer.OutputFile().FailedPath()), ErrorCodeCaption(transfer.OutputFile().FailedError()), MsgIcon::None});
    return EntryFailed(transfer, entry, {}, true);
}

// Opens the output of entry at the start of a response (or of the entry again, when its
// earlier bytes were dropped); with takeUp, from the compressed bytes an earlier run kept of
// it, if they are still of use.
bool StartEntry(Transfer& transfer, const File& entry, bool takeUp = false)
{
    const std::string path = OutputPathOf(transfer, entry);
    transfer.OutputFile().SetOutputLimit(DecodedSizeLimit(entry));
    transfer.OutputFile().SetSha256(entry.sha256.has_value());
    if (takeUp) {
        if (!transfer.OutputFile().TakeUp(transfer.Phase()->folders, path, entry))
            return false;
        // The kept bytes need not come: the amount expects the rest only.
        const int64_t kept = transfer.OutputFile().StreamBytesIn();
        transfer.Phase()->Replanned(entry.size, entry.size - kept);
    } else if (!transfer.OutputFile().Start(transfer.Phase()->folders, path)) {
        return false;
    }
    if (transfer.Phase()->ShowEntry(transfer, entry))
        transfer.Report().ShowDetails(true);
    // A large entry's name is handed over for sure (another transfer's next entry would
    // replace it in a hand-over left to later); a small one's may give way.
    if (entry.size > LargeFileSize)
        transfer.Report().Publish();
    else
        transfer.Report().TryPublish();
    if (takeUp)
        transfer.Phase()->Received(transfer, 0, transfer.OutputFile().StreamBytesIn());
    return true;
}

} // namespace

bool TakeUpEntry(Transfer& transfer, const File& entry)
{
    return StartEntry(transfer, entry, true);
}

bool ResponseStarts(Transfer& transfer, const File& entry)
{
    Transfer::Attempt& a = transfer.ThisAttempt();
    // A server without the batch endpoint (static files only) is asked for each entry on
    // its own; what it answered here is no entry's stream.
    if (a.EndpointMissing()) {
        a.notServed = true;
        return false;
    }
    // A server that asks for patience gets one connection from now on.
    if (a.httpStatus == 503 || a.httpStatus == 429)
        transfer.Phase()->queue.OneConnection();
    // An answer that is no stream never reaches the decoder: its status is the cause.
    if (a.httpStatus >= 400) {
        a.declinedStatus = true;
        return false;
    }
    if (a.rangeStart > 0 && a.httpStatus != 206) {
        // The whole object comes again: the entry starts over from its first byte.
        transfer.Phase()->Dropped(a.rangeStart);
        transfer.OutputFile().Abort();
    }
    if (!transfer.OutputFile().Active() && !StartEntry(transfer, entry)) {
        OutputFailed(transfer, entry);
        return false;
    }
    return true;
}

size_t DownloadWriteCallback(const char* data, size_t n, Transfer& transfer)
{
    const int64_t before = transfer.OutputFile().StreamBytesIn();
    // The decoder ends entries as their streams end: each check and each failure is the
    // entry's whose stream it is.
    const auto outcome = transfer.Decode(
        data, n, [&transfer](const Md5Digest&) { return EntryEnded(transfer); },
        [&transfer](const Md5Digest& md, const Sha256Digest* sha256) {
            return EntryVerified(transfer, transfer.CurrentFile(), md, sha256);
        });
    const File& entry = transfer.CurrentFile();
    switch (outcome) {
    case DownloadDecoder::Outcome::Consumed:
        break;
    case DownloadDecoder::Outcome::OutputError:
        return OutputFailed(transfer, entry);
    case DownloadDecoder::Outcome::DecodeError:
        // Kept bytes of an earlier run that the server's rest does not go on from: the object
        // comes again from its first byte, and no box tells of it.
        if (transfer.OutputFile().TakenUp()) {
            transfer.Phase()->Received(transfer, static_cast<int64_t>(n), before);
            transfer.Phase()->Dropped(before + static_cast<int64_t>(n));
            transfer.ThisAttempt().retry = true;
            return 0;
        }
        // What arrived instead of the stream is the text: a page sent instead tells what went
        // wrong.
        transfer.Report().Tell({Utf8ToUtf16(std::string_view(data, n)),
                                MsgTextBzError + Utf8ToUtf16(std::to_string(transfer.DecodeStatus())), MsgIcon::None});
        return EntryFailed(transfer, entry, {}, true);
    case DownloadDecoder::Outcome::TooLarge:
        return EntryFailed(transfer, entry,
                           {transfer.Report().Str(MsgEntryTooLarge),
                            u"Unpacks to more than " + Utf8ToUtf16(std::to_string(DecodedSizeLimit(entry))) + u" bytes"},
                           false);
    }
    transfer.Phase()->Received(transfer, static_cast<int64_t>(n), transfer.OutputFile().StreamBytesIn());
    transfer.Report().TryPublish();
    return n;
}

std::string OutputPathOf(const Transfer& transfer, const File& entry)
{
    return transfer.IsFirstEntry(entry) ? FirstOutputPath(entry) : FsPath(entry.path);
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

bool EntriesComplete(const Transfer& transfer, size_t last)
{
    return transfer.CurrentIndex() > last;
}

void DropPartialEntry(Transfer& transfer)
{
    if (!transfer.OutputFile().Active())
        return;
    transfer.Phase()->Dropped(transfer.OutputFile().StreamBytesIn());
    transfer.OutputFile().Abort();
}
