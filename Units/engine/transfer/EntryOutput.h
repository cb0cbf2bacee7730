#pragma once
// The file that one downloaded entry is written to. The bytes go to a temporary file in
// the target's folder, which replaces the target only when the entry's stream has ended,
// so a cut or broken transfer never leaves a truncated file where a working one was. The
// temporary file has one recognisable name per target, so that whatever a run could not
// remove (a crash, kill -9) is found and removed by the next one.
#include "Platform/AtomicFile.h"

#include <string>

// Appended to a target's name for its temporary file.
inline constexpr char TemporarySuffix[] = ".updater-part";

class EntryOutput {
public:
    // Removes the temporary file of target, if a regular file of that name is left.
    static void RemoveLeftover(FolderHandles& folders, const std::string& target);

    // Creates (or empties) the temporary file for target (relative to the folders' base,
    // written through them); false with errno set when it cannot, ELOOP when a folder on
    // the way is a symbolic link. A link in the target's own place is replaced by the
    // entry's file when it is committed, never written through.
    bool Open(FolderHandles& folders, const std::string& target);
    // Writes all n bytes; false with errno set when the file cannot take them.
    bool Write(const char* data, size_t n);
    // Appends n bytes of source from offset on, copied by the kernel: false with errno set
    // when they could not all be (nothing or part of them appended: the caller gives up the
    // file, or, when none were, writes them itself).
    bool CopyFrom(const FileReader& source, long long offset, size_t n, size_t& copied);
    // Reads back what was written: up to n bytes from offset on; how many, -1 with errno set.
    long ReadAt(long long offset, void* buffer, size_t n) const { return FFile.ReadAt(offset, buffer, n); }
    // Closes the file and renames it over the target, with the mode it should have;
    // false with errno set when that fails (the temporary file is then removed).
    bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();
    // Closes the temporary file and leaves it for a later run to take up.
    void Keep() { FFile.Keep(); }

    bool IsOpen() const { return FFile.IsOpen(); }
    const std::string& Target() const { return FFile.Target(); }

private:
    mode_t ModeForNewFile() const;

    AtomicFile FFile;
    // The first bytes written, to tell programs from data when the file is new.
    char FHead[4] = {};
    size_t FHeadLength = 0;
    long long FWritten = 0; // bytes written or copied since Open
};
