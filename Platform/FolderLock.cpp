#include "Platform/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file of this user that nobody else may open: only then is its lock the
// player's alone.
bool PrivateFile(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int OpenLockFile(const std::string& path)
{
    // O_NONBLOCK: a FIFO planted under the name must not hold the start-up.
    constexpr int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0600);
    if (fd >= 0 && PrivateFile(fd))
        return fd;
    if (fd >= 0)
        close(fd);
    // Someone else's file, a link or a file others could open (and so may hold open, to
    // lock it whenever they like): it goes, and a file of our own takes its place.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    fd = open(path.c_str(), flags | O_EXCL, 0600);
    if (fd >= 0 && !PrivateFile(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

FolderLock::FolderLock(const std::string& folder)
{
    FFd = OpenLockFile(folder + "/" + FolderLockFileName);
    if (FFd < 0)
        return;
    if (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        FBusy = errno == EWOULDBLOCK;
        close(FFd);
        FFd = -1;
    }
}

FolderLock::~FolderLock()
{
    if (FFd >= 0)
        close(FFd);
}
