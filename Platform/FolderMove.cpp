/*
 * Resolves each path to an open parent folder and a last name, then works on that pair alone, so
 * the type check and the rename go through the same source folder handle.
 */
#include "Platform/FolderMove.h"

#include "Platform/Exception.h"
#include "Platform/FolderHandles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void Fail(const std::string& path)
{
    throw Exception(path + ": " + std::strerror(errno));
}

} // namespace

void MoveFileBetween(FolderHandles& from, const std::string& path, FolderHandles& to, const std::string& target)
{
    std::string name;
    const FolderRef source = from.FolderOf(path, name);
    struct stat st {};
    if (!source || fstatat(source->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        Fail(path);
    if (!S_ISREG(st.st_mode)) {
        // fstatat succeeded, so errno holds no reason yet; Fail builds its message from it.
        errno = EINVAL;
        Fail(path);
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
    if (!folder.empty() && !to.Create(folder))
        Fail(target);
    std::string targetName;
    const FolderRef destination = to.FolderOf(target, targetName);
    if (!destination || renameat(source->Fd(), name.c_str(), destination->Fd(), targetName.c_str()) != 0)
        Fail(target);
    // The rename has already taken place: a throw from here on leaves the moved file at target.
    if (fsync(destination->Fd()) != 0)
        Fail(target);
}
