/*
 * Opens regular files and hands out their bytes, from a moving position or at a given offset. Both
 * ways of opening end in Keep, which alone decides whether a descriptor becomes the reader's. A
 * failed open still drops the file held before and leaves the size at -1.
 */
#include "Platform/FileReader.h"

#include "Platform/FolderHandles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NONBLOCK: opening a FIFO waits for a writer otherwise. A regular file ignores it.
constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

} // namespace

FileReader::~FileReader()
{
    if (FFd >= 0)
        close(FFd);
}

bool FileReader::Keep(int fd)
{
    // Saved first, because closing the old file may change errno.
    const int openError = errno;
    if (FFd >= 0)
        close(FFd);
    FFd = -1;
    FSize = -1;
    if (fd < 0) {
        errno = openError;
        return false;
    }
    struct stat st {};
    // Checked on the open descriptor, so the file judged is the very one that will be read.
    const int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : NotARegularFile;
    if (error != 0) {
        close(fd);
        errno = error;
        return false;
    }
    FFd = fd;
    FSize = static_cast<long long>(st.st_size);
    return true;
}

bool FileReader::Open(const std::string& path)
{
    return Keep(open(path.c_str(), ReadFlags));
}

bool FileReader::Open(FolderHandles& folders, const std::string& path)
{
    std::string name;
    const FolderRef folder = folders.FolderOf(path, name);
    return Keep(folder ? openat(folder->Fd(), name.c_str(), ReadFlags | O_NOFOLLOW) : -1);
}

long FileReader::Read(void* buffer, size_t n)
{
    for (;;) {
        const ssize_t got = read(FFd, buffer, n);
        // A signal arrived before any byte was read: ask again.
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

long FileReader::ReadAt(long long offset, void* buffer, size_t n) const
{
    for (;;) {
        const ssize_t got = pread(FFd, buffer, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}
