#include "Platform/FileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileReader::~FileReader()
{
    if (FFd >= 0)
        close(FFd);
}

bool FileReader::Open(const std::string& path)
{
    if (FFd >= 0)
        close(FFd);
    FFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return FFd >= 0;
}

long FileReader::Read(void* buffer, size_t n)
{
    for (;;) {
        const ssize_t got = read(FFd, buffer, n);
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

long long FileReader::Size() const
{
    struct stat st {};
    if (fstat(FFd, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}
