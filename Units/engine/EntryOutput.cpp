/*
 * Writes an entry to a temporary file beside its target and renames it over the target at the end,
 * so a reader of the target sees the old content or the new, not a half-written file. Open comes
 * first, then Write as often as needed, then Commit or Discard.
 */
#include "Units/engine/EntryOutput.h"

#include "Platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool EntryOutput::Open(const std::string& target)
{
    Discard();
    // The same folder means the same file system, which rename needs.
    std::string temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    FFd = fd;
    FTarget = target;
    FTemp = std::move(temp);
    FHeadLength = 0;
    return true;
}

bool EntryOutput::Write(const char* data, size_t n)
{
    if (FHeadLength < sizeof FHead) {
        const size_t take = std::min(n, sizeof FHead - FHeadLength);
        std::memcpy(FHead + FHeadLength, data, take);
        FHeadLength += take;
    }
    return WriteAll(FFd, data, n);
}

mode_t EntryOutput::ModeForTarget() const
{
    struct stat st {};
    if (stat(FTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    // The literal is split because \x7fE would be read as one longer hex escape.
    const bool program = (FHeadLength >= 4 && std::memcmp(FHead, "\x7f" "ELF", 4) == 0) ||
                         (FHeadLength >= 2 && std::memcmp(FHead, "#!", 2) == 0);
    return program ? 0755 : 0644;
}

bool EntryOutput::Commit()
{
    int error = 0;
    // mkostemp creates the file with mode 0600, so the final mode is set before the rename shows
    // it.
    if (fchmod(FFd, ModeForTarget()) != 0)
        error = errno;
    if (close(FFd) != 0 && error == 0)
        error = errno;
    FFd = -1;
    if (error == 0 && rename(FTemp.c_str(), FTarget.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(FTemp.c_str());
        FTemp.clear();
        errno = error;
        return false;
    }
    FTemp.clear();
    return true;
}

void EntryOutput::Discard()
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
