#pragma once
// One updater per installation: an exclusive lock on the file ".updater.lock" inside the
// installation folder, taken by the window and by updater-cli alike. The file is the
// player's own (created 0600), so no other user can open it, and therefore none can hold
// its lock: a lock on the folder itself could be taken by anyone who may read the folder,
// locking the player out. The file stays after the updater ends; the lock is not handed
// down to the programs the updater starts (the game, the self-update script).
#include <string>

// The lock file's name inside the installation folder.
inline constexpr const char* FolderLockFileName = ".updater.lock";

class FolderLock {
public:
    // Tries to lock folder's lock file without waiting. Whatever else lies under that name
    // (a link, another user's file, a file that others may open) is replaced by a new file
    // of the player's first.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True when another process holds the lock. A lock file that cannot be made or locked
    // for another reason does not stop the updater.
    bool Busy() const { return FBusy; }

private:
    int FFd = -1;
    bool FBusy = false;
};
