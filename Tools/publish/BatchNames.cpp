/*
 * Turns a release's entries into the text of its name index and writes it beside files.xml.
 * WriteBatchNames reads the list's size and time from disk and hands them to BatchNamesText, which
 * touches no file itself. The list must be in its final state before the call, or the index's
 * first line would describe another one.
 */
#include "BatchNames.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

std::string BatchNamesText(const std::optional<ReleaseEntry>& self, const std::vector<ReleaseEntry>& entries, uint64_t listBytes,
    int64_t listModified)
{
    // Sorted and free of duplicates, so a pack shared by two entries is listed once, though the
    // byte count below includes it for both.
    std::set<std::string> names;
    uint64_t nameListBytes = 0;
    const auto add = [&](const ReleaseEntry& entry) {
        std::string object = entry.path + ".bz2";
        std::replace(object.begin(), object.end(), '\\', '/');
        size_t longest = object.size();
        names.insert(std::move(object));
        if (entry.pack) {
            const std::string pack = PackPath(*entry.pack);
            longest = std::max(longest, pack.size());
            names.insert(pack);
        }
        // Longest names of 9 and 12 bytes add 10 and 13; the header then drops the last separator
        // and says 22.
        nameListBytes += longest + 1;
    };
    if (self)
        add(*self);
    for (const ReleaseEntry& entry : entries)
        add(entry);
    const size_t count = entries.size() + (self ? 1 : 0);
    std::string text = "batch-names 1 " + std::to_string(listBytes) + " " + std::to_string(listModified) + " "
        + std::to_string(count) + " " + std::to_string(nameListBytes > 0 ? nameListBytes - 1 : 0) + "\n";
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

void WriteBatchNames(const std::string& outDir, const std::optional<ReleaseEntry>& self, const std::vector<ReleaseEntry>& entries)
{
    const fs::path list = fs::path(outDir) / "files.xml";
    std::error_code error;
    const uintmax_t bytes = fs::file_size(list, error);
    // Skipped after a failed file_size, because a second call would overwrite its error.
    const fs::file_time_type modified = error ? fs::file_time_type() : fs::last_write_time(list, error);
    if (error)
        throw Exception(list.string() + ": " + error.message());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified));
    WriteFileAtomically(outDir + "/" + BatchNamesFile, BatchNamesText(self, entries, bytes, seconds.time_since_epoch().count()));
}
