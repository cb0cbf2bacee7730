/*
 * Moves files staged for a release into the installation, so that an interrupted switch can be
 * finished later. The staged files are checked first, then the journal lists those to move, then
 * they are moved and the staging area is removed. A journal that is still there therefore marks a
 * switch under way: clearing leaves such an area alone, and finishing works through the journal
 * again.
 */
#include "Units/engine/run/StagingArea.h"

#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/FolderMove.h"
#include "Units/engine/check/CheckFiles.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool StagingExists()
{
    std::error_code error;
    // symlink_status does not follow a link, so a symbolic link in the folder's place does not
    // count as a staging area.
    return fs::is_directory(fs::symlink_status(StagingFolder, error));
}

std::vector<std::string> JournalPaths()
{
    std::vector<std::string> paths;
    const std::string journal = ReadWholeFile(SwitchJournal);
    for (size_t start = 0; start < journal.size();) {
        // The last path is read even without a newline after it, and empty lines are skipped.
        const size_t end = std::min(journal.find('\n', start), journal.size());
        if (end > start)
            paths.push_back(journal.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

void RemoveStagingArea()
{
    std::error_code ignored;
    fs::remove_all(StagingFolder, ignored);
}

} // namespace

int64_t StagedBytes(const std::string& installFolder)
{
    std::error_code error;
    int64_t bytes = 0;
    // The two are joined as plain text, so installFolder must be empty or end in "/".
    const fs::path folder = fs::path(installFolder + StagedFilesFolder);
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
            bytes += static_cast<int64_t>(it->file_size(error));
    return bytes;
}

void ClearStagingArea()
{
    if (StagingExists() && !FileExists(SwitchJournal))
        RemoveStagingArea();
}

void FinishInterruptedSwitch(FolderHandles& installation)
{
    if (!StagingExists() || !FileExists(SwitchJournal))
        return;
    FolderHandles staged(StagedFilesFolder);
    // A path no longer in the staging area was moved before the interruption and is passed over,
    // so this can itself be interrupted and repeated.
    for (const std::string& path : JournalPaths())
        if (staged.IsRegularFile(path))
            MoveFileBetween(staged, path, installation, path);
    RemoveStagingArea();
}

int64_t MoveStagedEntries(RunReport& report, std::vector<File>& list, FolderHandles& installation)
{
    // The bytes still to download if nothing staged can be used; the end marker counts for
    // nothing.
    int64_t left = 0;
    for (const File& entry : list)
        left += IsEndMarker(entry) ? 0 : entry.size;
    if (list.empty() || !StagingExists())
        return left;
    FolderHandles staged(StagedFilesFolder);
    std::vector<File> present;
    for (const File& entry : list)
        if (!IsEndMarker(entry) && staged.IsRegularFile(FsPath(entry.path)))
            present.push_back(entry);
    if (present.empty())
        return left;
    // A copy goes to the check: the entries it leaves there count as damaged, while present keeps
    // them all.
    std::vector<File> unusable = present;
    CheckFiles(report, unusable, true, staged);
    std::set<String> damaged;
    for (const File& entry : unusable)
        damaged.insert(entry.path);
    std::string journal;
    std::set<String> moved;
    for (const File& entry : present)
        if (!damaged.contains(entry.path)) {
            journal += FsPath(entry.path) + "\n";
            moved.insert(entry.path);
        }
    if (moved.empty())
        return left;
    // Written before the first move: otherwise an interruption would leave some files switched and
    // no record of the others.
    WriteFileAtomically(SwitchJournal, journal, 0644, true);
    for (const File& entry : present)
        if (moved.contains(entry.path))
            MoveFileBetween(staged, FsPath(entry.path), installation, FsPath(entry.path));
    // Staged files that failed the check go too; their entries stay in the list and are
    // downloaded.
    RemoveStagingArea();

    std::vector<File> rest;
    // Counted anew: of files of 10, 20 and 30 bytes with the second moved, 40 bytes are left, and
    // the list holds two files and the end marker.
    left = 0;
    for (File& entry : list)
        if (!IsEndMarker(entry) && !moved.contains(entry.path)) {
            left += entry.size;
            rest.push_back(std::move(entry));
        }
    // The marker is put back only behind remaining files, so a list whose files were all moved
    // becomes empty.
    if (!rest.empty())
        rest.push_back(endMarker);
    list = std::move(rest);
    return left;
}
