#include "Platform/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::FolderLock(const std::string& folder)
{
    FFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
