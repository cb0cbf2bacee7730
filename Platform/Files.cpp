/*
 * Converts manifest paths for the file system and wraps the system calls that test, create, read
 * and sync files and folders. Apart from FsPath and ShownPath, the path functions expect "/"
 * separators, so a manifest path goes through FsPath first. Failures come back as false with errno
 * left for the caller, or as an Exception where a whole file is read or created.
 */
#include "Platform/Files.h"

#include <algorithm>

#include "Platform/Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FsPath(const String& path)
{
    std::string out = Utf16ToUtf8(path);
    // Replacing single bytes is sound after the conversion: in UTF-8 every byte of a multi-byte
    // character is 0x80 or above, so none can be mistaken for a backslash.
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

void RemoveRegularFile(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(path.c_str());
}

void CreateFileExclusively(const std::string& path, const std::string& content, mode_t mode)
{
    // O_EXCL makes the check for an existing name and the creation one step, and refuses a
    // symbolic link in the file's place too. The mode is still narrowed by the process's umask.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw Exception(path + ": " + std::strerror(errno));
    const bool written = WriteAll(fd, content.data(), content.size());
    // Kept before close, which may overwrite the reason the write failed.
    const int error = errno;
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        throw Exception(path + ": " + std::strerror(written ? errno : error));
    }
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    // Inode numbers are unique only within one file system, hence the device as well. Two equal
    // paths to a missing file give false.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

std::string ExtractFilePath(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CreateFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0755) == 0;
}

bool ForceDirectories(const std::string& path)
{
    std::string dir = path;
    // With a final "/" left on, the parent cut off below would be the same folder again.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty() || DirectoryExists(dir))
        return true;
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !ForceDirectories(dir.substr(0, slash)))
        return false;
    // Another thread or process may have made the folder since the check above: EEXIST is fine if
    // a folder is there, but not if a file is.
    return CreateFolder(dir) || (errno == EEXIST && DirectoryExists(dir));
}

void MakeExecutable(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Each read bit shifted right by two is the execute bit of the same class: 0640 gives 0110,
    // and the file becomes 0750.
    chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2) | S_IXUSR);
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string StateFolder()
{
    // A relative value is to be ignored, as the base directory rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return state;
    // For a home of "/" this leaves an empty string, so the result is "/.local/state" with a
    // single leading slash.
    std::string home = HomeFolder();
    if (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + "/.local/state";
}

bool WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t written = write(fd, data, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so the caller would otherwise read a stale one.
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

void SyncFileSystemOf(const std::string& path)
{
    const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncfs(fd);
    close(fd);
}

std::string ReadWholeFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Exception(path + ": " + std::strerror(errno));
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it needs
    // the stream still open.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw Exception(path + ": read error");
    return out;
}

String ErrorCodeText(int error)
{
    return Utf8ToUtf16(std::to_string(error) + " (" + std::strerror(error) + ")");
}

String ErrorCodeCaption(int error)
{
    return Utf8ToUtf16(std::to_string(error));
}

String ShownPath(String text)
{
    std::replace(text.begin(), text.end(), u'\\', u'/');
    return text;
}
