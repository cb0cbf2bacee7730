#pragma once
// A file read from its start in blocks (or at given offsets), closed when the reader goes.
#include <cstddef>
#include <string>

class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False with errno set when the file cannot be opened.
    bool Open(const std::string& path);
    // The open file's size in bytes; -1 with errno set when it cannot be told.
    long long Size() const;
    // Reads up to n bytes: how many were read, 0 at the end, -1 with errno set on an error.
    long Read(void* buffer, size_t n);
    // Reads up to n bytes from offset on, leaving the position Read goes on from alone; the
    // same answers as Read. Readers on several threads may share the file this way.
    long ReadAt(long long offset, void* buffer, size_t n) const;

private:
    int FFd = -1;
};
