/*
 * Measures through the base folder's open handle and throws if that fails.
 */
#include "Platform/FreeSpace.h"

#include "Platform/Exception.h"
#include "Platform/FolderHandles.h"

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

uint64_t FreeSpace(FolderHandles& folders)
{
    const FolderRef base = folders.Folder(std::string());
    struct statvfs fs {};
    if (!base || fstatvfs(base->Fd(), &fs) != 0)
        throw Exception(std::string("The free space of the installation cannot be told: ") + std::strerror(errno));
    // Widened before multiplying, so the product is 64-bit: 1000 blocks of 4096 give 4096000
    // bytes.
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}
