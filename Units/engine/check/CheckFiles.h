#pragma once
// Local verification: one checker thread per processor compares the installed files with
// the manifest and leaves only what must be downloaded.
#include "Platform/Thread.h"
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/report/UpdateView.h"

#include <string>
#include <vector>

class RunReport;

// MD5 of a local file (a manifest-style or absolute path) in 64 KiB blocks. When the file
// cannot be opened: a message box with the path as text and errno as caption, and false.
bool FileMD5(const String& path, Md5Digest& md);
// The same for a file-system path (UTF-8, "/" separators), taken as it is: a "\\" in it is
// part of a name.
bool FileMD5AtPath(const std::string& path, Md5Digest& md);

// The work the checkers share: the list (closed by the end marker), the order in which its
// entries are handed out (CheckerOrder) and the count of those handed out so far, guarded
// by the mutex. CheckFiles owns it for one call.
struct CheckerQueue {
    std::vector<File>& files;
    std::vector<size_t> order;
    int CheckerIndex = 0;
    TMutex mutex{};
};

class TCheckerThread final : public TThread {
public:
    TCheckerThread(bool CreateSuspended, bool hashAll, CheckerQueue& queue, ProgressBarView* bar);
    ~TCheckerThread() override;

protected:
    void Execute() override;

private:
    void ShowPosition() const;

    bool hashAll;
    CheckerQueue& queue;
    ProgressBarView* bar;
    int64_t position = 0;
};

// Marks and removes the entries whose local file is acceptable and closes a non-empty list
// with endMarker; returns the compressed size of what is left to download.
int64_t CheckFiles(RunReport& report, std::vector<File>& list, bool hashAll);
