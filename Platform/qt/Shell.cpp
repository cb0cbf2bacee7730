#include "Platform/qt/Shell.h"

#include "Platform/StartDetached.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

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
    QDesktopServices::openUrl(QUrl(QString::fromStdU16String(address)));
}

bool StartProgram(const std::string& path)
{
    MakeExecutable(path);
    return StartDetached({path});
}
