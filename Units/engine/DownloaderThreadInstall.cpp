/*
 * Empties the backup folder and records a manifest's time, on disk first and then in memory, so a
 * failed write leaves storedTime unchanged.
 */
#include "Units/engine/DownloaderThread.h"

#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/Settings.h"

#include <filesystem>
#include <system_error>

void ClearBackupFolder()
{
    std::error_code ignored;
    if (std::filesystem::is_directory("backup", ignored))
        std::filesystem::remove_all("backup", ignored);
    std::filesystem::create_directory("backup", ignored);
}

void RecordManifestTime(TDownloaderThread& run, int64_t time)
{
    std::string bytes;
    // Lowest byte first on any host: 258 becomes 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>(static_cast<uint64_t>(time) >> (8 * i) & 0xFF));
    WriteFileAtomically(StateFilePath(ExtractFilePath(ExeName()), run.settings.gameExecutable), bytes);
    *run.storedTime = time;
}
