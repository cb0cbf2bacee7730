#pragma once
// The folders of an installation, each opened once and kept open. Entries are read, written
// and removed through these handles, one name at a time from the base folder, so that no
// symbolic link on the way to an entry is followed (a link planted in a shared installation
// cannot send the studio's files elsewhere), and a list of many entries looks each folder up
// once, not once per entry.
//
//   FolderHandles installation;                 // the working folder
//   FileReader file;
//   if (!file.Open(installation, "data/level1.dat")) ...
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// An open folder, closed when its last holder lets it go.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : FFd(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int Fd() const { return FFd; }

private:
    const int FFd;
};

using FolderRef = std::shared_ptr<const FolderHandle>;

// Thread-safe: the checkers and the transfers of a run share one.
class FolderHandles {
public:
    // base: the folder every path is relative to, taken as it is ("" for the working folder).
    explicit FolderHandles(std::string base = std::string());
    FolderHandles(const FolderHandles&) = delete;
    FolderHandles& operator=(const FolderHandles&) = delete;

    // The folder (relative to the base, "/" separators, "" for the base itself), opened one
    // name at a time, none of them a symbolic link. Null with errno set when it cannot be:
    // ELOOP when a name on the way is a link, ENOTDIR when it is no folder, ENOENT when it
    // does not exist, EINVAL for an absolute path.
    FolderRef Folder(const std::string& folder);
    // The folder that holds path (relative to the base), as Folder opens it; name is set to
    // path's last name.
    FolderRef FolderOf(const std::string& path, std::string& name);
    // Creates the folder and each missing parent, none through a link; false with errno set
    // when one cannot be made or is there as something else (EEXIST, or ELOOP for a link).
    bool Create(const std::string& folder);

    // Removes folder when it is an empty folder (a link is not followed); anything else
    // stays. True when it was removed; its handle is let go, so a folder of the same name
    // created later is the new one.
    bool RemoveEmptyFolder(const std::string& folder);
    // Whether path is a regular file (a link to one is not).
    bool IsRegularFile(const std::string& path);
    // The size of path when it is a regular file the process may read (a link is none).
    std::optional<uint64_t> ReadableFileSize(const std::string& path);
    // Removes path when it is a regular file (a link is not followed); anything else stays.
    void RemoveRegularFile(const std::string& path);
    // The names of the regular files in folder (a link is none), in no particular order;
    // none when the folder cannot be opened or listed.
    std::vector<std::string> RegularFileNames(const std::string& folder);
    // MakeExecutable (Files.h) for path, which must be a regular file and not a link.
    void MakeExecutable(const std::string& path);

private:
    FolderRef OpenLocked(const std::string& folder);
    bool CreateLocked(const std::string& folder);

    const std::string FBase;
    const size_t FBound;
    std::mutex FMutex;
    // Guarded by FMutex. Held open up to a bound, so that an installation of many folders
    // cannot run the process out of descriptors; a handle in use stays open while it is used.
    std::unordered_map<std::string, FolderRef> FOpen;
};
