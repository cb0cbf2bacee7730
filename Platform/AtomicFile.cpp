#include "Platform/AtomicFile.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a rename in the folder durable.
int SyncFolder(const std::string& folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

} // namespace

bool AtomicFile::Open(const std::string& target, const std::string& temporaryName)
{
    Discard();
    std::string temp = ExtractFilePath(target) + temporaryName;
    const int fd = temporaryName.ends_with("XXXXXX")
                       ? mkostemp(temp.data(), O_CLOEXEC)
                       : open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    FFd = fd;
    FTarget = target;
    FTemp = std::move(temp);
    return true;
}

bool AtomicFile::Write(const char* data, size_t n)
{
    return WriteAll(FFd, data, n);
}

bool AtomicFile::Commit(const AtomicCommit& how)
{
    mode_t mode = how.mode;
    struct stat st {};
    if (how.keepReplacedMode && stat(FTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = (st.st_mode & 07777) | how.addToKeptMode;
    int error = fchmod(FFd, mode) == 0 ? 0 : errno;
    if (error == 0 && how.sync && fsync(FFd) != 0)
        error = errno;
    if (close(FFd) != 0 && error == 0)
        error = errno;
    FFd = -1;
    if (error == 0 && rename(FTemp.c_str(), FTarget.c_str()) != 0)
        error = errno;
    if (error != 0) {
        Discard();
        errno = error;
        return false;
    }
    FTemp.clear();
    if (how.sync && (error = SyncFolder(ExtractFilePath(FTarget))) != 0) {
        errno = error;
        return false;
    }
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
    if (!FTemp.empty()) {
        unlink(FTemp.c_str());
        FTemp.clear();
    }
    errno = saved;
}

void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, bool durable)
{
    AtomicFile file;
    if (!file.Open(path, ExtractFileName(path) + ".XXXXXX") || !file.Write(content.data(), content.size()) ||
        !file.Commit({.mode = mode, .sync = durable}))
        throw Exception(path + ": " + std::strerror(errno));
}
