#pragma once
// One updater per installation: an exclusive lock on the installation folder itself, taken
// by the window and by updater-cli alike. No file is created, and the lock is not handed
// down to the programs the updater starts (the game, the self-update script).
#include <string>

class FolderLock {
public:
    // Tries to lock folder without waiting.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True when another process holds the folder's lock. A folder that cannot be opened or
    // locked for another reason does not stop the updater.
    bool Busy() const { return FBusy; }

private:
    int FFd = -1;
    bool FBusy = false;
};
