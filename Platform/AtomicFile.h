#pragma once
// A file that replaces its target whole or not at all. The bytes go to a temporary file in
// the target's folder, named by the caller; Commit renames it over the target, so readers
// see the old content or the new one, never a part. Until Commit, and whenever the object
// goes without one, the target stays as it was and the temporary file is removed.
//
//   AtomicFile file;
//   if (!file.Open(target, ExtractFileName(target) + ".XXXXXX") || !file.Write(data, n) ||
//       !file.Commit({.mode = 0644}))
//       report(errno);
#include "Platform/FileReader.h"
#include "Platform/FolderHandles.h"

#include <string>
#include <sys/types.h>

// How Commit settles the target's mode and durability.
struct AtomicCommit {
    // The target's mode after the commit (the umask does not apply).
    mode_t mode = 0644;
    // A target that already exists as a regular file keeps its own mode instead of mode,
    // with these bits added.
    bool keepReplacedMode = false;
    mode_t addToKeptMode = 0;
    // The file's bytes reach the disk before the rename, and the rename before Commit
    // returns (the folder is synced too).
    bool sync = false;
};

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { Discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file for target: temporaryName is a plain name (no "/") in the
    // target's folder; a name ending in "XXXXXX" is made unique. Any other is emptied when
    // it is there as a regular file of this user's with no other name; whatever else is
    // there (a link, a hard link, a FIFO, a device) is removed and a new file made, never
    // written through, and the open never waits. False with errno set when it cannot be
    // created.
    bool Open(const std::string& target, const std::string& temporaryName);
    // The same for target relative to the folders' base, opened through them: no symbolic
    // link among its folders is followed (false, ELOOP), and neither is one in the
    // temporary file's place. A link in the target's place is replaced by the file, never
    // written through.
    bool Open(FolderHandles& folders, const std::string& target, const std::string& temporaryName);
    // Writes all n bytes; false with errno set when the file cannot take them.
    bool Write(const char* data, size_t n);
    // Appends n bytes of source from offset on, copied by the kernel (or shared, where the
    // file system can): how many were copied (fewer when the source ends first), -1 with
    // errno set when none could be (EXDEV, EOPNOTSUPP...: the caller reads and writes them).
    long long CopyFrom(const FileReader& source, long long offset, size_t n);
    // Reads back up to n of the bytes written, from offset on: how many, -1 with errno set.
    long ReadAt(long long offset, void* buffer, size_t n) const;
    // Closes the file and renames it over the target as `how` says; false with errno set
    // when that fails (the temporary file is then removed, the target stays as it was).
    bool Commit(const AtomicCommit& how);
    // Closes and removes the temporary file; the target stays as it was. Leaves errno alone.
    void Discard();
    // Closes the temporary file and leaves it where it is (a later run may take up its
    // bytes); the target stays as it was.
    void Keep();

    bool IsOpen() const { return FFd >= 0; }
    const std::string& Target() const { return FTarget; }
    const std::string& TemporaryPath() const { return FTemp; }

private:
    bool OpenIn(FolderRef folder, const std::string& target, const std::string& temporaryName);

    int FFd = -1;
    // The target's folder, held open until the commit renames in it.
    FolderRef FFolder;
    std::string FTarget;
    std::string FTemp;
    // The names in FFolder.
    std::string FTargetName;
    std::string FTempName;
};
