#pragma once
// What a run leaves in the installation besides the game's files: the backup folder and
// the recorded manifest time.
#include "Units/engine/report/DownloadSettings.h"

#include <cstdint>

// Empties the installation's "backup" folder; failures are not reported.
void ClearBackupFolder();

// Writes the manifest time to the data.dat of settings.gameExecutable and copies it into
// storedTime. Throws Exception when data.dat cannot be written.
void RecordManifestTime(const DownloadSettings& settings, int64_t& storedTime, int64_t time);
