/*
 * Keeps numbered copies of the release lists and deletes the stored files that no retained list
 * names. Both public functions start from KeptLists, whose map is in numeric order, so its last
 * element is the newest list. Pruning collects all names to keep in one set before it deletes
 * anything; a list or table that cannot be read therefore throws while every file is still there.
 */
#include "ReleaseLists.h"

#include "ReleaseTables.h"

#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackAttributes.h"

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The kept lists by number.
std::map<uint64_t, fs::path> KeptLists(const std::string& outDir)
{
    std::map<uint64_t, fs::path> lists;
    const fs::path folder = fs::path(outDir) / ListsFolder;
    if (!fs::is_directory(folder))
        return lists;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (!item.is_regular_file() || !name.starts_with("files-") || !name.ends_with(".xml"))
            continue;
        // The prefix has 6 characters and the suffix 4, so files-12.xml gives 2 characters from
        // position 6, "12". Numbers as keys put 10 after 9, which sorting the names as text would
        // not.
        if (const std::optional<uint64_t> n = ParseDecimal<uint64_t>(name.substr(6, name.size() - 10)))
            lists[*n] = item.path();
    }
    return lists;
}

// The pack, bundle, delta, delta bundle and table names (hex) of every entry of a list, and those of the
// chunk objects its tables name.
void AddPackNames(const std::string& outDir, const fs::path& list, std::set<std::string>& names)
{
    pugi::xml_document document;
    if (!document.load_file(list.c_str()))
        throw Exception(list.string() + ": cannot be read; no pack was removed");
    for (pugi::xml_node entry : document.document_element().children()) {
        for (const char* attribute : {"pack", "bundle", "delta", "deltabundle"})
            if (const std::optional<Sha256Digest> name = Sha256FromText(entry.attribute(attribute).value()))
                names.insert(Sha256Text(*name));
        const std::optional<Sha256Digest> table = Sha256FromText(entry.attribute("packtable").value());
        // A table that is already in the set had its objects added when it was first met, in this
        // list or another, so it is not read again.
        if (!table || !names.insert(Sha256Text(*table)).second)
            continue;
        try {
            for (const Sha256Digest& object : TableObjects(outDir, *table))
                names.insert(Sha256Text(object));
        } catch (const Exception& error) {
            throw Exception(std::string(error.what()) + "; no pack was removed");
        }
    }
}

} // namespace

void KeepReleaseList(const std::string& outDir, const std::string& list)
{
    const std::map<uint64_t, fs::path> lists = KeptLists(outDir);
    // With lists 1, 2 and 5 the next is 6: gaps are not filled, or a new list would count as older
    // than list 5 when pruning.
    const uint64_t next = lists.empty() ? 1 : lists.rbegin()->first + 1;
    const std::string folder = outDir + "/" + ListsFolder;
    if (!ForceDirectories(folder))
        throw Exception(folder + ": cannot create folder");
    WriteFileAtomically(folder + "/files-" + std::to_string(next) + ".xml", list);
}

PruneSummary PruneReleasePacks(const std::string& outDir, unsigned keep)
{
    const std::map<uint64_t, fs::path> lists = KeptLists(outDir);
    std::set<std::string> named;
    if (FileExists(outDir + "/files.xml"))
        AddPackNames(outDir, outDir + "/files.xml", named);
    std::vector<fs::path> older;
    unsigned kept = 0;
    // Newest first: with lists 1 to 5 and keep 2, the names of 5 and 4 are collected, while 3, 2
    // and 1 are removed below. files.xml does not count towards keep, so with keep 0 it alone
    // protects files.
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        if (kept++ < keep)
            AddPackNames(outDir, it->second, named);
        else
            older.push_back(it->second);
    }
    PruneSummary summary;
    // Whatever lies in these folders under a name outside the set is removed, so a new kind of
    // file stored here needs its name collected in AddPackNames.
    for (const char* folder : {PacksFolder, BundlesFolder, TablesFolder, ChunkObjectsFolder}) {
        const fs::path packs = fs::path(outDir) / folder;
        if (fs::is_directory(packs))
            for (const auto& item : fs::directory_iterator(packs))
                if (!named.contains(item.path().filename().string()) && fs::remove(item.path()))
                    ++summary.packsRemoved;
    }
    // The older lists go last; if removing a pack throws, they are still there for the next run.
    for (const fs::path& list : older)
        if (fs::remove(list))
            ++summary.listsRemoved;
    return summary;
}
