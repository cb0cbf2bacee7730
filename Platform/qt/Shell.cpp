#include "Platform/qt/Shell.h"

#include "Platform/StartDetached.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <cstring>
#include <memory>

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

// xdg-open is run and watched rather than left to Qt, which cannot tell that no browser
// is installed: xdg-open says so only in its exit code.
void OpenAddress(const String& address, QObject* context, std::function<void()> failed)
{
    if (address.empty())
        return;
    auto* opener = new QProcess(context ? context : QCoreApplication::instance()); // owned by its parent
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QString::fromStdU16String(address)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void()>>(std::move(failed));
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (*report)
            (*report)();
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, report](int code, QProcess::ExitStatus status) {
        if ((status != QProcess::NormalExit || code != 0) && *report)
            (*report)();
        opener->deleteLater();
    });
    opener->start();
}

bool StartProgram(const std::string& path, String* reason)
{
    MakeExecutable(path);
    int error = 0;
    if (StartDetached({path}, &error))
        return true;
    if (reason)
        *reason = Utf8ToUtf16(std::strerror(error));
    return false;
}
