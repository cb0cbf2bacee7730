#pragma once
// The compressed bytes of a large entry's object, kept as they arrive while the entry is under
// way, so that a run that ends in the middle of it (an outage outlasting its patience, the
// window closed) leaves them to the next one: that run decodes them again and asks the
// server for the rest only. One file per entry in the folder ".updater-kept" of the folders
// the entries are written through, named by the entry's path. Its header says what the bytes
// are of (the list entry's path, size and digests) and holds the server's validator of the
// object (a strong ETag, or its date), which the answer that brings the rest must carry too.
//
//   KeptStreamWriter kept;                       // while the object arrives
//   kept.Open(folders, entry, validator); kept.Write(bytes, n); ... kept.Keep();
//   KeptStreamReader earlier;                    // in a later run
//   if (earlier.Open(folders, entry)) ... earlier.Read(buffer, n) ...
#include "Platform/AtomicFile.h"
#include "Platform/FileReader.h"
#include "Units/engine/manifest/FileRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FolderHandles;

// The folder of the kept streams, in the folders' base.
inline constexpr char KeptFolder[] = ".updater-kept";

// Whether the entry's object has its compressed bytes kept while it comes: a large entry's,
// which has a request of its own.
bool KeepsItsStream(const File& entry);

// Removes every kept stream that is not of an entry of list as it stands now (the entry left
// the list, its list entry changed, it is installed), and the folder when it is left empty.
void RemoveStaleKeptStreams(FolderHandles& folders, const std::vector<File>& list);

class KeptStreamWriter {
public:
    // Creates (or empties) the kept stream of entry, its header naming the entry and the
    // object's validator; false with errno set when it cannot. Whatever lies in the file's
    // place is treated as AtomicFile treats a part's: a regular file of this user's with no
    // other name is reused, anything else removed, never written through.
    bool Open(FolderHandles& folders, const File& entry, const std::string& validator);
    // Appends n compressed bytes; false with errno set when the file cannot take them.
    bool Write(const char* data, size_t n) { return FFile.Write(data, n); }
    // Closes the file and leaves it for a later run.
    void Keep() { FFile.Keep(); }
    // Closes and removes the file (also when the writer goes without Keep).
    void Discard() { FFile.Discard(); }

    bool IsOpen() const { return FFile.IsOpen(); }
    const std::string& Validator() const { return FValidator; }

private:
    AtomicFile FFile;
    std::string FValidator;
};

class KeptStreamReader {
public:
    // Opens the kept stream of entry when there is one of this entry as the list has it now
    // (a regular file, no link followed); Read then starts at its first compressed byte.
    // False when there is none, or it is of another entry or an earlier release of it, or
    // its header is damaged.
    bool Open(FolderHandles& folders, const File& entry);
    // Reads up to n compressed bytes: how many, 0 at the end, -1 on an error.
    long Read(char* buffer, size_t n);
    // The object's validator when its bytes were received.
    const std::string& Validator() const { return FValidator; }

private:
    FileReader FFile;
    long long FOffset = 0;
    std::string FValidator;
};

// The file of entry's kept stream, relative to the folders' base.
std::string KeptStreamPath(const File& entry);
