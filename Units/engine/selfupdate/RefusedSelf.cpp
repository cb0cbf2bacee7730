/*
 * Remembers, per installation folder, the digests of updaters that failed their trial. Each folder
 * has its own text file of one digest a line, oldest first. Lookups and additions both read that
 * file whole and compare in lower case; an addition then writes it anew.
 */
#include "Units/engine/selfupdate/RefusedSelf.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/selfupdate/SelfTrial.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The newest refusals kept: a studio that published that many broken builds in a row has
// moved on from the oldest.
constexpr size_t KeptRefusals = 32;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> ReadRefusals(const std::string& path)
{
    std::vector<std::string> digests;
    std::ifstream file(path);
    std::string line;
    // A file that cannot be opened gives no lines, so nothing is refused. Lines of another length
    // are skipped.
    while (std::getline(file, line))
        if (line.size() == 32)
            digests.push_back(Lower(line));
    return digests;
}

} // namespace

std::string RefusedSelfPath(const std::string& installFolder)
{
    static const char digits[] = "0123456789abcdef";
    std::string name = "refused-self-";
    // The digest turns a path of any length into 64 hex digits without "/". The same folder
    // spelled differently gets another file, so callers must pass one form.
    for (const uint8_t byte : Sha256Of(installFolder)) {
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 15]);
    }
    return StateFolder() + "/tervala-updater/" + name;
}

bool IsRefusedSelf(const std::string& installFolder, const std::string& digest)
{
    const std::string wanted = Lower(digest);
    // The failed trial's journal counts before its digest is recorded, and keeps counting while
    // recording fails. Its digest is lower case already, or ReadSelfTrialJournal would have
    // rejected it.
    if (const std::optional<SelfTrialJournal> journal = ReadSelfTrialJournal(installFolder);
        journal && journal->state == "failed" && journal->digest == wanted)
        return true;
    const std::vector<std::string> refused = ReadRefusals(RefusedSelfPath(installFolder));
    return std::find(refused.begin(), refused.end(), wanted) != refused.end();
}

void RecordRefusedSelf(const std::string& installFolder, const std::string& digest)
{
    const std::string path = RefusedSelfPath(installFolder);
    std::vector<std::string> refused = ReadRefusals(path);
    const std::string wanted = Lower(digest);
    if (std::find(refused.begin(), refused.end(), wanted) != refused.end())
        return;
    refused.push_back(wanted);
    // New digests go to the end, so with 33 the first, the oldest, is dropped.
    if (refused.size() > KeptRefusals)
        refused.erase(refused.begin(), refused.end() - KeptRefusals);
    std::string text;
    for (const std::string& d : refused)
        text += d + "\n";
    const std::string folder = ExtractFilePath(path);
    if (!ForceDirectories(folder.substr(0, folder.size() - 1)))
        throw Exception(folder + ": " + std::strerror(errno));
    WriteFileAtomically(path, text, 0600, true);
}
