#pragma once
// A regular file read from its start in blocks (or at given offsets), closed when the reader
// goes.
#include <cerrno>
#include <cstddef>
#include <string>

class FolderHandles;

// errno of Open for something that is not a regular file (a FIFO, a device, a folder): it
// has no content to read, and reading a FIFO or a device could block or never end.
inline constexpr int NotARegularFile = EINVAL;

class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the file at path, taken as it is; false with errno set when it cannot be opened
    // or is not a regular file (NotARegularFile).
    bool Open(const std::string& path);
    // Opens path (relative to the folders' base) through folders: a symbolic link, the file's
    // own name included, is not followed (false, ELOOP).
    bool Open(FolderHandles& folders, const std::string& path);
    // The open file's size in bytes when it was opened.
    long long Size() const { return FSize; }
    // Reads up to n bytes: how many were read, 0 at the end, -1 with errno set on an error.
    long Read(void* buffer, size_t n);
    // Reads up to n bytes from offset on, leaving the position Read goes on from alone; the
    // same answers as Read. Readers on several threads may share the file this way.
    long ReadAt(long long offset, void* buffer, size_t n) const;

private:
    friend class AtomicFile; // copies from the file by its descriptor

    // Keeps fd when it is a regular file; closes it otherwise.
    bool Keep(int fd);

    int FFd = -1;
    long long FSize = -1;
};
