#pragma once
// A trusting updater's rollback floor: the newest release time it has installed, kept in
// the user's state folder (StateFolder(), "tervala-updater/"). data.dat lies among the
// game's files, which a list names and another user of a shared folder may write; the
// executable is compared with the list's self entry by its digest. The floor is in neither,
// so neither can lower it. One file per installation folder, trusted key and channel (a
// digest of the three names it; the default channel's names only the first two), holding
// the time as data.dat does.
#include <cstdint>
#include <string>

// The floor's file for an installation folder (with its final "/"), a raw release key and
// a channel ("" the default one).
std::string RollbackFloorPath(const std::string& installFolder, const std::string& trustedKey,
                              const std::string& channel = std::string());
// The file beside it that holds the newest release time of any list this updater verified
// for the installation and channel, installed or not: no time data.dat may claim lies
// beyond it.
std::string NewestVerifiedPath(const std::string& installFolder, const std::string& trustedKey,
                               const std::string& channel = std::string());
// The recorded time; 0 when there is none or it is not a time (ReadStateFile). Throws
// Exception when the file exists but cannot be read.
int64_t ReadRollbackFloor(const std::string& path);
// Records time, creating the folders; throws Exception when it cannot be written.
void RecordRollbackFloor(const std::string& path, int64_t time);
