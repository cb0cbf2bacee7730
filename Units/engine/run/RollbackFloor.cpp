/*
 * Keeps release times in small state files, each named by a prefix and a SHA-256 digest of the
 * installation folder, the trusted key and the channel. The prefix alone separates the floor from
 * the newest verified time of the same three. Reading and recording take just a path, so they
 * serve either file.
 */
#include "Units/engine/run/RollbackFloor.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/run/Settings.h"

#include <cerrno>
#include <cstring>

namespace {

std::string StatePathFor(const std::string& prefix, const std::string& installFolder, const std::string& trustedKey,
                         const std::string& channel)
{
    // The folder's bytes, a separator no path holds, the key (of fixed size), the channel:
    // no two triples give one name, and the default channel keeps the name it always had.
    std::string identity = installFolder;
    identity.push_back('\0');
    identity += trustedKey;
    if (!channel.empty()) {
        identity.push_back('\0');
        identity += channel;
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = prefix;
    // The 32 bytes of the digest become 64 digits, high half first: 0xA7 gives "a7". The name thus
    // has a fixed length and no "/", whatever the folder's path holds.
    for (const uint8_t byte : Sha256Of(identity)) {
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 15]);
    }
    return StateFolder() + "/tervala-updater/" + name;
}

} // namespace

std::string RollbackFloorPath(const std::string& installFolder, const std::string& trustedKey, const std::string& channel)
{
    return StatePathFor("rollback-", installFolder, trustedKey, channel);
}

std::string NewestVerifiedPath(const std::string& installFolder, const std::string& trustedKey, const std::string& channel)
{
    return StatePathFor("verified-", installFolder, trustedKey, channel);
}

int64_t ReadRollbackFloor(const std::string& path)
{
    return ReadStateFile(path).value_or(0);
}

// The time replaces the recorded one without a comparison; the caller has to see that it is not an
// older one.
void RecordRollbackFloor(const std::string& path, int64_t time)
{
    const std::string folder = ExtractFilePath(path);
    if (!ForceDirectories(folder.substr(0, folder.size() - 1)))
        throw Exception(folder + ": " + std::strerror(errno));
    WriteFileAtomically(path, StateFileBytes(time), 0600, true);
}
