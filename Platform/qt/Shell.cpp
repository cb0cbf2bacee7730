#include "Platform/qt/Shell.h"

#include "Platform/StartDetached.h"

#include <sys/stat.h>

namespace {

// Game files arrive from the update server without file modes, so a freshly downloaded
// game is not executable yet.
void MakeExecutable(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR))
        return;
    mode_t mode = st.st_mode | S_IXUSR;
    if (st.st_mode & S_IRGRP)
        mode |= S_IXGRP;
    if (st.st_mode & S_IROTH)
        mode |= S_IXOTH;
    chmod(path.c_str(), mode & 07777);
}

} // namespace

void OpenAddress(const String& address)
{
    if (address.empty())
        return;
    // Through the desktop's own opener rather than Qt's: the browser then starts with the
    // environment the updater was given, not the one the window set up for itself.
    StartDetached({"xdg-open", Utf16ToUtf8(address)});
}

bool StartProgram(const std::string& path)
{
    MakeExecutable(path);
    return StartDetached({path});
}
