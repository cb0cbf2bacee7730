#include "Platform/AtomicFile.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read and write: what was written may be read back (a digest of the bytes the file holds).
constexpr int TemporaryFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

// Creates name in the folder, its final "XXXXXX" made unique as mkstemp makes it.
int CreateUnique(int folder, std::string& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Needs a name of at least six characters, which OpenIn's suffix test ensures.
        for (size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[random() % (sizeof letters - 1)];
        // O_EXCL makes the check for an existing name and the creation one step. The file stays
        // private to its owner until Commit sets the final mode.
        const int fd = openat(folder, name.c_str(), TemporaryFlags | O_EXCL, 0600);
        // Only a name collision is worth another try; other errors go straight to the caller.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Opens name in the folder as a fresh, empty file of this user's that no other name shares.
// What lies there already is opened without following a link and without waiting (a FIFO
// with no reader would hold the open forever): a regular file of this user's with one name
// is emptied and written; anything else (a link, a hard link to a file elsewhere, a FIFO, a
// device, another user's file) is removed first and a new file made in its place, so no
// byte is written through a name that leads out of the folder.
int OpenFixed(int folder, const std::string& name)
{
    const int fd = openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()
            && ftruncate(fd, 0) == 0) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
                return fd;
        }
        close(fd);
    }
    // What cannot be removed (a folder) is told by why it could not be opened.
    const int openError = errno;
    if ((fd >= 0 || openError != ENOENT) && unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        errno = fd >= 0 ? errno : openError;
        return -1;
    }
    return openat(folder, name.c_str(), TemporaryFlags | O_EXCL, 0600);
}

} // namespace

bool AtomicFile::Open(const std::string& target, const std::string& temporaryName)
{
    Discard();
    const std::string folder = ExtractFilePath(target);
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return OpenIn(std::make_shared<const FolderHandle>(fd), target, temporaryName);
}

bool AtomicFile::Open(FolderHandles& folders, const std::string& target, const std::string& temporaryName)
{
    Discard();
    std::string name;
    FolderRef folder = folders.FolderOf(target, name);
    return folder && OpenIn(std::move(folder), target, temporaryName);
}

bool AtomicFile::OpenIn(FolderRef folder, const std::string& target, const std::string& temporaryName)
{
    std::string temp = temporaryName;
    const int fd = temporaryName.ends_with("XXXXXX") ? CreateUnique(folder->Fd(), temp) : OpenFixed(folder->Fd(), temp);
    if (fd < 0)
        return false;
    FFd = fd;
    FFolder = std::move(folder);
    FTarget = target;
    FTargetName = ExtractFileName(target);
    FTemp = ExtractFilePath(target) + temp;
    FTempName = std::move(temp);
    return true;
}

bool AtomicFile::Write(const char* data, size_t n)
{
    return WriteAll(FFd, data, n);
}

long long AtomicFile::CopyFrom(const FileReader& source, long long offset, size_t n)
{
    long long copied = 0;
    while (static_cast<size_t>(copied) < n) {
        loff_t from = static_cast<loff_t>(offset + copied);
        const ssize_t done = copy_file_range(source.FFd, &from, FFd, nullptr, n - static_cast<size_t>(copied), 0);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return copied > 0 ? copied : -1;
        if (done == 0)
            break;
        copied += done;
    }
    return copied;
}

long AtomicFile::ReadAt(long long offset, void* buffer, size_t n) const
{
    for (;;) {
        const ssize_t got = pread(FFd, buffer, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

// The steps depend on their order: mode and contents are settled before the rename makes the file
// visible under the target's name. The first error is the one reported, and later steps do not
// overwrite it.
bool AtomicFile::Commit(const AtomicCommit& how)
{
    // This mode stands unless keepReplacedMode finds a regular file in place: a 0640 target with
    // added bits 0111 ends as 0751.
    mode_t mode = how.mode;
    struct stat st {};
    // A link in the target's place says nothing of the mode: it is replaced, not followed.
    if (how.keepReplacedMode && fstatat(FFolder->Fd(), FTargetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
        mode = (st.st_mode & 07777) | how.addToKeptMode;
    int error = fchmod(FFd, mode) == 0 ? 0 : errno;
    if (error == 0 && how.sync && fsync(FFd) != 0)
        error = errno;
    if (close(FFd) != 0 && error == 0)
        error = errno;
    // The descriptor is given up even if close failed, so Discard must not close that number
    // again.
    FFd = -1;
    if (error == 0 && renameat(FFolder->Fd(), FTempName.c_str(), FFolder->Fd(), FTargetName.c_str()) != 0)
        error = errno;
    if (error != 0) {
        Discard();
        errno = error;
        return false;
    }
    // After the rename the temporary name is gone, and Discard must not unlink whatever might
    // later bear it.
    FTemp.clear();
    FTempName.clear();
    // Makes the rename durable.
    if (how.sync && fsync(FFolder->Fd()) != 0) {
        error = errno;
        FFolder.reset();
        errno = error;
        return false;
    }
    FFolder.reset();
    return true;
}

void AtomicFile::Discard()
{
    // Callers report the errno of what went wrong before; cleaning up must not change it.
    const int saved = errno;
    if (FFd >= 0) {
        close(FFd);
        FFd = -1;
    }
    if (!FTempName.empty() && FFolder) {
        unlinkat(FFolder->Fd(), FTempName.c_str(), 0);
        FTemp.clear();
        FTempName.clear();
    }
    FFolder.reset();
    errno = saved;
}

void AtomicFile::Keep()
{
    // With the names forgotten, Discard finds nothing to unlink and only closes.
    FTemp.clear();
    FTempName.clear();
    Discard();
}

// Any failed step throws with the text of errno, and the destructor of file then removes a
// temporary file that was not renamed.
void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, bool durable)
{
    AtomicFile file;
    if (!file.Open(path, ExtractFileName(path) + ".XXXXXX") || !file.Write(content.data(), content.size()) ||
        !file.Commit({.mode = mode, .sync = durable}))
        throw Exception(path + ": " + std::strerror(errno));
}

// Works like the overload above, with path taken relative to the base of folders.
void WriteFileAtomically(FolderHandles& folders, const std::string& path, const std::string& content, mode_t mode, bool durable)
{
    AtomicFile file;
    if (!file.Open(folders, path, ExtractFileName(path) + ".XXXXXX") || !file.Write(content.data(), content.size()) ||
        !file.Commit({.mode = mode, .sync = durable}))
        throw Exception(path + ": " + std::strerror(errno));
}
