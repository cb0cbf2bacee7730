#include "Units/engine/selfupdate/DownloaderThreadSelfUpdate.h"

#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/ProcessId.h"
#include "Platform/ResourceArchive.h"
#include "Platform/StartDetached.h"
#include "Platform/Strings.h"
#include "Units/engine/check/CheckFiles.h"
#include "Units/engine/manifest/EntryPath.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/Utf8Buffers.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/selfupdate/RefusedSelf.h"
#include "Units/engine/selfupdate/SelfFileFetch.h"
#include "Units/engine/selfupdate/SelfUpdateScript.h"
#include "Units/engine/transfer/Transfer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// The path goes into the script; these characters are kept out of it whatever the quoting.
bool UsableSelfPath(const String& path)
{
    return CheckEntryPath(Utf16ToUtf8(path)) == EntryPathFault::None && path.find_first_of(u"\"%\r\n") == String::npos;
}

// Anything but 32 hex digits never equals the updater's digest and would restart the
// updater at every start.
bool IsExactHash(std::string_view text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string HexDigest(const Md5Digest& md)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : md) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Manifest paths compare with "/" separators.
std::string Slashed(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Whether the self entry may give the updater its path. Its own name always may (the new
// copy is written beside it as ".new"). Another name may too, and the old name then goes
// once the new copy is healthy, but never one whose file must not be replaced or removed
// that way: anything but a name of the updater's own folder (the new copy acts in its own
// folder), the script, the game executable, another entry's path, or a file already there
// (the other front end beside this one, the folder's lock, the state files).
bool UsableSelfName(const std::string& folder, const std::string& path, const pugi::xml_node& self, const String& game,
                    BoxTeller& boxes)
{
    if (IsRunningExecutable(folder + path))
        return true;
    const std::string name = Slashed(path);
    if (name.find('/') != std::string::npos || name == "update.bat" || name == Slashed(ToUtf8(game, boxes)))
        return false;
    for (pugi::xml_node entry = self.next_sibling(); entry; entry = entry.next_sibling())
        if (Slashed(entry.attribute("path").value()) == name)
            return false;
    struct stat st {};
    return lstat((folder + name).c_str(), &st) != 0 && errno == ENOENT;
}

// How long the new copy has to show that it runs. An operator (or a test) may shorten or
// lengthen it; anything but a whole number from 1 to 3600 keeps the minute.
unsigned TrialSeconds()
{
    const char* text = std::getenv("TERVALA_UPDATER_TRIAL_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return seconds >= 1 && seconds <= 3600 ? static_cast<unsigned>(seconds) : 60;
}

SelfCheck Failed(Transfer& transfer)
{
    transfer.OutputFile().Abort();
    transfer.Report().SetStatus(MsgCouldNotUpdate);
    transfer.Report().Publish();
    return SelfCheck::Failed;
}

} // namespace

SelfCheck CheckSelfUpdate(Transfer& transfer, const pugi::xml_node& self)
{
    const String path = FromUtf8(self.attribute("path").value(), transfer.Report());
    const std::string hashText = self.attribute("hash").value();
    const int64_t size = ParseSize(self.attribute("size").value());
    if (!UsableSelfPath(path) || !IsExactHash(hashText))
        return SelfCheck::UpToDate;

    const std::string exeName = ExeName();
    if (!UsableSelfName(ExtractFilePath(exeName), FsPath(path), self, transfer.Settings().gameExecutable, transfer.Report()))
        return SelfCheck::UpToDate;
    Md5Digest own{};
    FileMD5AtPath(exeName, own, transfer.Report());
    if (Lower(hashText) == HexDigest(own))
        return SelfCheck::UpToDate;
    // A new copy that could not start here before is not taken again.
    if (IsRefusedSelf(ExtractFilePath(exeName), hashText))
        return SelfCheck::Refused;

    transfer.Report().Change([&](ViewChanges& v) {
        v.SetStatus(-MsgDownloading, FormatStr(transfer.Report().Str(MsgDownloading), path));
    });
    transfer.Report().Publish();

    const File entry{.once = true,
                     .path = path,
                     .hash = HashOrThrow(hashText),
                     .size = size,
                     .sha256 = Sha256FromText(self.attribute("sha256").value()),
                     .bytes = BytesFromText(self.attribute("bytes").value())};
    // Every file of the self-update is written in the updater's own folder, through its
    // handles: no symbolic link there sends the new copy or the script elsewhere.
    const std::string folder = ExtractFilePath(exeName);
    FolderHandles updater(folder);
    if (!FetchSelfFile(transfer, entry, updater))
        return Failed(transfer);

    const std::string newPath = FsPath(path) + ".new";
    const bool renameNew = updater.IsRegularFile(newPath);
    updater.MakeExecutable(renameNew ? newPath : FsPath(path));
    const std::string script = folder + "update.bat";
    const SelfUpdateSwitch change{.pid = ProcessId(),
                                  .folder = folder,
                                  .updaterName = ExtractFileName(exeName),
                                  .selfPath = ToUtf8(path, transfer.Report()),
                                  .renameNew = renameNew,
                                  .digest = Lower(hashText),
                                  .trialSeconds = TrialSeconds()};
    WriteFileAtomically(updater, "update.bat", SelfUpdateScript(change), 0755);
    // The script's first step asks this process to end: the hand-over is recorded before
    // it starts, so that the request finds it. Without its script nothing would replace the
    // updater: the player keeps this one.
    transfer.Report().SetOutcome(RunOutcome::HandedOver);
    if (!StartDetached({"/bin/sh", script})) {
        transfer.Report().SetOutcome(RunOutcome::Running);
        updater.RemoveRegularFile("update.bat");
        return Failed(transfer);
    }
    // The script's first step asks this process to end; ending waits for this run to return.
    TerminateApplication();
    return SelfCheck::HandedOver;
}
