#pragma once
// The upload's progress line: "publish: uploaded 12 of 40 objects, 3.4 MB of 10.2 MB",
// redrawn in place on a terminal, otherwise written at most every two seconds and at the
// end. Called from every uploading thread.
#include <cstddef>
#include <cstdint>
#include <mutex>

class StorageProgress {
public:
    StorageProgress(size_t objects, uint64_t bytes);
    void Done(uint64_t bytes);
    // The last line (and the line break a terminal's line needs).
    void Finish();

private:
    void Print();

    std::mutex FMutex;
    size_t FObjects;
    uint64_t FBytes;
    size_t FObjectsDone = 0;
    uint64_t FBytesDone = 0;
    int64_t FLastPrint = 0;
    bool FTerminal;
    bool FPrinted = false;
};
