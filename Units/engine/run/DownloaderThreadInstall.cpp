#include "Units/engine/run/DownloaderThreadInstall.h"

#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/run/Settings.h"

#include <filesystem>
#include <system_error>

void ClearBackupFolder()
{
    std::error_code ignored;
    if (std::filesystem::is_directory("backup", ignored))
        std::filesystem::remove_all("backup", ignored);
    std::filesystem::create_directory("backup", ignored);
}

void RecordManifestTime(const DownloadSettings& settings, int64_t& storedTime, int64_t time)
{
    // Every file the phase put in place reaches the disk before data.dat says the release
    // is installed; after a power loss the next run then finds either the whole release or
    // an older data.dat and checks again.
    SyncFileSystemOf(".");
    // Written through the updater's folder: a link in data.dat's place or on the way to it
    // is replaced or refused, never followed.
    FolderHandles updater(ExtractFilePath(ExeName()));
    WriteFileAtomically(updater, StateFilePath(std::string(), settings.gameExecutable), StateFileBytes(time), 0644, true);
    storedTime = time;
}
