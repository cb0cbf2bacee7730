#include "Platform/FolderHandles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Half the descriptors the process may open (512 of the usual 1024), leaving the rest to
// the transfers, their files and the toolkit.
size_t OpenFolderBound()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 512;
    return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur / 2), 16, 8192);
}

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

FolderHandle::~FolderHandle()
{
    close(FFd);
}

FolderHandles::FolderHandles(std::string base) : FBase(std::move(base)), FBound(OpenFolderBound()) {}

FolderRef FolderHandles::OpenLocked(const std::string& folder)
{
    if (const auto known = FOpen.find(folder); known != FOpen.end())
        return known->second;
    int fd;
    if (folder.empty()) {
        // The base itself is the caller's: a link in its path is followed.
        fd = open(FBase.empty() ? "." : FBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        const size_t slash = folder.rfind('/');
        const FolderRef parent = OpenLocked(slash == std::string::npos ? std::string() : folder.substr(0, slash));
        if (!parent)
            return nullptr;
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        fd = openat(parent->Fd(), name.c_str(), FolderFlags);
        // With O_DIRECTORY a link is refused as no folder: say that it was a link.
        struct stat st {};
        if (fd < 0 && errno == ENOTDIR && fstatat(parent->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            errno = ELOOP;
    }
    if (fd < 0)
        return nullptr;
    auto handle = std::make_shared<const FolderHandle>(fd);
    // Beyond the bound the folders are opened again as they come; those in use stay open.
    if (FOpen.size() >= FBound)
        FOpen.clear();
    FOpen.emplace(folder, handle);
    return handle;
}

namespace {

// The path's last name into name; what comes before it ("" when nothing does) returned.
std::string SplitLastName(const std::string& path, std::string& name)
{
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

FolderRef FolderHandles::Folder(const std::string& folder)
{
    // Every name is below the base: an absolute path would be read as a relative one.
    if (folder.starts_with('/')) {
        errno = EINVAL;
        return nullptr;
    }
    std::lock_guard lock(FMutex);
    return OpenLocked(folder);
}

FolderRef FolderHandles::FolderOf(const std::string& path, std::string& name)
{
    return Folder(SplitLastName(path, name));
}

bool FolderHandles::CreateLocked(const std::string& folder)
{
    if (OpenLocked(folder))
        return true;
    if (folder.empty())
        return false;
    std::string name;
    const std::string parentPath = SplitLastName(folder, name);
    if (!CreateLocked(parentPath))
        return false;
    const FolderRef parent = OpenLocked(parentPath);
    if (!parent)
        return false;
    if (mkdirat(parent->Fd(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    if (OpenLocked(folder))
        return true;
    // A file in the folder's place: what mkdir said of it. A link keeps its own ELOOP.
    if (errno == ENOTDIR)
        errno = EEXIST;
    return false;
}

bool FolderHandles::Create(const std::string& folder)
{
    if (folder.starts_with('/')) {
        errno = EINVAL;
        return false;
    }
    std::lock_guard lock(FMutex);
    return CreateLocked(folder);
}

bool FolderHandles::IsRegularFile(const std::string& path)
{
    std::string name;
    const FolderRef folder = FolderOf(path, name);
    struct stat st {};
    return folder && fstatat(folder->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> FolderHandles::ReadableFileSize(const std::string& path)
{
    std::string name;
    const FolderRef folder = FolderOf(path, name);
    struct stat st {};
    if (!folder || fstatat(folder->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        faccessat(folder->Fd(), name.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

void FolderHandles::RemoveRegularFile(const std::string& path)
{
    std::string name;
    const FolderRef folder = FolderOf(path, name);
    struct stat st {};
    if (folder && fstatat(folder->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        unlinkat(folder->Fd(), name.c_str(), 0);
}

std::vector<std::string> FolderHandles::RegularFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    const FolderRef handle = Folder(folder);
    // The listing gets a descriptor of its own: the kept handle stays as it is.
    const int fd = handle ? openat(handle->Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd < 0)
        return names;
    const auto closer = [](DIR* d) { closedir(d); };
    const std::unique_ptr<DIR, decltype(closer)> listing(fdopendir(fd), closer);
    if (!listing) {
        close(fd);
        return names;
    }
    while (const dirent* e = readdir(listing.get())) {
        struct stat st {};
        if (e->d_type == DT_REG ||
            (e->d_type == DT_UNKNOWN && fstatat(handle->Fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)))
            names.emplace_back(e->d_name);
    }
    return names;
}

bool FolderHandles::RemoveEmptyFolder(const std::string& folder)
{
    std::string name;
    const FolderRef parent = FolderOf(folder, name);
    // rmdir refuses a folder that is not empty, and a link (ENOTDIR): only an empty folder goes.
    if (!parent || name.empty() || unlinkat(parent->Fd(), name.c_str(), AT_REMOVEDIR) != 0)
        return false;
    // Its handle would lead into the removed folder: a folder made again in its place is
    // opened anew.
    std::lock_guard lock(FMutex);
    FOpen.erase(folder);
    return true;
}

void FolderHandles::MakeExecutable(const std::string& path)
{
    std::string name;
    const FolderRef folder = FolderOf(path, name);
    if (!folder)
        return;
    // O_NONBLOCK: a FIFO in the file's place must not hold the run.
    const int fd = openat(folder->Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fchmod(fd, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2) | S_IXUSR);
    close(fd);
}
