#include "Units/engine/DownloaderThread.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/ProcessId.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"
#include "Platform/StartDetached.h"
#include "Units/engine/CheckFiles.h"
#include "Units/engine/DownloaderThreadTransfer.h"
#include "Units/engine/Manifest.h"
#include "Units/engine/RequestNames.h"
#include "Units/engine/SelfUpdateScript.h"
#include "Units/engine/Utf8Buffers.h"

#include <algorithm>
#include <cctype>

namespace {

// The path goes into the script; these characters are kept out of it whatever the quoting.
bool UsableSelfPath(const String& path)
{
    return IsSafePath(path) && path.find_first_of(u"\"%\r\n") == String::npos;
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

SelfCheck Failed(TDownloaderThread& run)
{
    run.outputFile.Abort();
    run.SetStatus(MsgCouldNotUpdate);
    run.Publish();
    return SelfCheck::Failed;
}

} // namespace

SelfCheck CheckSelfUpdate(TDownloaderThread& run, const pugi::xml_node& self)
{
    const String path = FromUtf8(self.attribute("path").value());
    const std::string hashText = self.attribute("hash").value();
    const int64_t size = ParseSize(self.attribute("size").value());
    if (!UsableSelfPath(path) || !IsExactHash(hashText))
        return SelfCheck::UpToDate;

    const std::string exeName = ExeName();
    Md5Digest own{};
    FileMD5(Utf8ToUtf16(exeName), own);
    if (Lower(hashText) == HexDigest(own))
        return SelfCheck::UpToDate;

    run.viewChanges.statusId.Set(-MsgDownloading);
    run.viewChanges.statusText.Set(FormatStr(run.Str(MsgDownloading), path));
    run.Publish();

    std::vector<File> list{File{.once = true,
                                .path = path,
                                .hash = HashOrThrow(hashText),
                                .size = size,
                                .sha256 = Sha256FromText(self.attribute("sha256").value())},
                           endMarker};
    run.currentFile = list.begin();
    run.receivedBytes = 0;
    run.digestMismatch = false;
    run.totalBytes = size;

    run.requestUrl = SelfFileUrl(Utf16ToUtf8(run.settings.address), ToUtf8(path));
    curl_easy_setopt(TransferHandle, CURLOPT_URL, run.requestUrl.c_str());
    SetDownloadOptions(TransferHandle, run);
    run.sampleTime = QueryCounter();
    if (curl_easy_perform(TransferHandle) != CURLE_OK || !EntriesComplete(run, list, 0) || run.digestMismatch)
        return Failed(run);

    curl_easy_cleanup(TransferHandle);
    TransferHandle = nullptr;

    const std::string folder = ExtractFilePath(exeName);
    const std::string newPath = folder + FsPath(path) + ".new";
    const bool renameNew = FileExists(newPath);
    MakeExecutable(renameNew ? newPath : folder + FsPath(path));
    const std::string script = folder + "update.bat";
    WriteFileAtomically(script, SelfUpdateScript(ProcessId(), ExtractFileName(exeName), ToUtf8(path), renameNew), 0755);
    // The script's first step asks this process to end: the application must already know
    // that it is ending when that request arrives. Ending waits for this run to return.
    TerminateApplication();
    StartDetached({"/bin/sh", script});
    return SelfCheck::HandedOver;
}
