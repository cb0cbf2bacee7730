#pragma once
// Local verification: one checker thread per processor compares the installed files with
// the manifest and leaves only what must be downloaded.
#include "Platform/Thread.h"
#include "Units/engine/FileRecord.h"
#include "Units/engine/UpdateView.h"

#include <vector>

class TDownloaderThread;

// MD5 of a local file (a manifest-style or absolute path) in 64 KiB blocks. When the file
// cannot be opened: a message box with the path as text and errno as caption, and false.
bool FileMD5(const String& path, Md5Digest& md);

// The work the checkers share: the list (closed by the end marker) and the index of the
// next entry to hand out, guarded by the mutex. CheckFiles owns it for one call.
struct CheckerQueue {
    std::vector<File>& files;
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

// Marks and removes the entries whose local file is acceptable, sets run.totalBytes and
// closes a non-empty list with endMarker. Returns at once when the run was asked to stop.
void CheckFiles(TDownloaderThread& run, std::vector<File>& list, bool hashAll);
