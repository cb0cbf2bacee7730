#include "Units/engine/DownloaderThreadSelfUpdate.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ProcessId.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"
#include "Platform/StartDetached.h"
#include "Units/engine/CheckFiles.h"
#include "Units/engine/DownloaderThreadTransfer.h"
#include "Units/engine/EntryOutput.h"
#include "Units/engine/EntryPath.h"
#include "Units/engine/Manifest.h"
#include "Units/engine/RequestAttempts.h"
#include "Units/engine/RequestNames.h"
#include "Units/engine/RunReport.h"
#include "Units/engine/SelfUpdateScript.h"
#include "Units/engine/Transfer.h"
#include "Units/engine/Utf8Buffers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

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

SelfCheck Failed(Transfer& transfer)
{
    transfer.outputFile.Abort();
    transfer.report.SetStatus(MsgCouldNotUpdate);
    transfer.report.Publish();
    return SelfCheck::Failed;
}

} // namespace

SelfCheck CheckSelfUpdate(Transfer& transfer, const pugi::xml_node& self)
{
    const String path = FromUtf8(self.attribute("path").value());
    const std::string hashText = self.attribute("hash").value();
    const int64_t size = ParseSize(self.attribute("size").value());
    if (!UsableSelfPath(path) || !IsExactHash(hashText))
        return SelfCheck::UpToDate;

    // Only the running updater itself is ever replaced this way. A self entry naming the
    // script, another file of the installation or another program beside the updater (the
    // window beside updater-cli) would overwrite the game or delete the updater.
    const std::string exeName = ExeName();
    if (!IsRunningExecutable(ExtractFilePath(exeName) + FsPath(path)))
        return SelfCheck::UpToDate;
    Md5Digest own{};
    FileMD5AtPath(exeName, own);
    if (Lower(hashText) == HexDigest(own))
        return SelfCheck::UpToDate;

    transfer.report.viewChanges.statusId.Set(-MsgDownloading);
    transfer.report.viewChanges.statusText.Set(FormatStr(transfer.report.Str(MsgDownloading), path));
    transfer.report.Publish();

    std::vector<File> list{File{.once = true,
                                .path = path,
                                .hash = HashOrThrow(hashText),
                                .size = size,
                                .sha256 = Sha256FromText(self.attribute("sha256").value())},
                           endMarker};
    transfer.currentFile = list.begin();
    transfer.firstFile = list.begin();
    transfer.receivedBytes = 0;
    transfer.digestMismatch = false;
    transfer.totalBytes = size;
    EntryOutput::RemoveLeftover(FsPath(path));
    EntryOutput::RemoveLeftover(FsPath(path) + ".new");

    transfer.requestUrl = SelfFileUrl(Utf16ToUtf8(transfer.settings.address), ToUtf8(path));
    CURL* handle = transfer.Handle();
    const auto prepare = [&](int number) {
        // The new copy is small: a cut attempt starts it over.
        if (number > 0)
            DropPartialEntry(transfer);
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, transfer.requestUrl.c_str());
        SetDownloadOptions(handle, transfer);
    };
    transfer.sampleTime = QueryCounter();
    if (!PerformRequest(transfer, handle, prepare, [&](CURLcode) { return EntriesComplete(transfer, list, 0); }) ||
        transfer.digestMismatch)
        return Failed(transfer);

    transfer.FreeHandle();

    const std::string folder = ExtractFilePath(exeName);
    const std::string newPath = folder + FsPath(path) + ".new";
    const bool renameNew = FileExists(newPath);
    MakeExecutable(renameNew ? newPath : folder + FsPath(path));
    const std::string script = folder + "update.bat";
    WriteFileAtomically(script, SelfUpdateScript(ProcessId(), ExtractFileName(exeName), ToUtf8(path), renameNew), 0755);
    // Without its script nothing would replace the updater: the player keeps this one.
    if (!StartDetached({"/bin/sh", script})) {
        std::error_code ignored;
        std::filesystem::remove(script, ignored);
        return Failed(transfer);
    }
    // The script's first step asks this process to end; ending waits for this run to return.
    TerminateApplication();
    return SelfCheck::HandedOver;
}
