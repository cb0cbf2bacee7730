#pragma once
// Local verification: one checker per processor this process may use compares the
// installed files with the manifest and leaves only what must be downloaded.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/report/UpdateView.h"
#include "Units/engine/texts/BoxTeller.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class FolderHandles;
class RunReport;

// MD5 of a local file (a manifest-style or absolute path) in 64 KiB blocks. When the file
// cannot be opened: a box told to boxes, with the path as text and errno as caption, and
// false.
bool FileMD5(const String& path, Md5Digest& md, BoxTeller& boxes);
// The same for a file-system path (UTF-8, "/" separators), taken as it is: a "\\" in it is
// part of a name.
bool FileMD5AtPath(const std::string& path, Md5Digest& md, BoxTeller& boxes);
// FileMD5 for the check, of a path of the installation opened through folders and shown as
// `shown`: a file that does not exist, a link and anything but a regular file are no error
// to show (they are downloaded and replaced), only false.
bool FileMD5IfPresent(FolderHandles& folders, const std::string& path, const String& shown, Md5Digest& md, BoxTeller& boxes);

// The work the checkers share: the list (closed by the end marker), the order in which its
// entries are handed out (CheckerOrder) and the count of those handed out so far. CheckFiles
// owns it for one call.
class CheckerQueue {
public:
    CheckerQueue(std::vector<File>& files, std::vector<size_t> order) : FFiles(files), FOrder(std::move(order)) {}

    // The next entry to check, or the end marker once every entry has been handed out; with
    // the count handed out before it (what the bar shows).
    File& Take(int64_t& handedOut);
    // The entries of the list, the end marker included.
    size_t Size() const { return FFiles.size(); }

private:
    std::vector<File>& FFiles;
    const std::vector<size_t> FOrder;
    std::mutex FMutex;
    size_t CheckerIndex = 0; // guarded by FMutex
};

// One checker: takes entries until the end marker and marks (size -1) those whose local file
// is acceptable. Run on a worker of CheckFiles' group.
class TCheckerThread {
public:
    TCheckerThread(bool hashAll, CheckerQueue& queue, RunReport& report, FolderHandles& folders)
        : hashAll(hashAll), queue(queue), report(report), folders(folders)
    {
    }
    void Execute();

private:
    void ShowPosition();

    const bool hashAll;
    CheckerQueue& queue;
    RunReport& report;
    FolderHandles& folders;
    int64_t position = 0;
};

// Marks and removes the entries whose local file is acceptable and closes a non-empty list
// with endMarker; returns the compressed size of what is left to download. The files are
// looked at through folders (the installation's): only a regular file reached without a
// symbolic link is acceptable; anything else is downloaded and replaced.
int64_t CheckFiles(RunReport& report, std::vector<File>& list, bool hashAll, FolderHandles& folders);
