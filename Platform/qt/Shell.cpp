#include "Platform/qt/Shell.h"

#include "Platform/Files.h"
#include "Platform/StartDetached.h"
#include "Platform/StartEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstring>
#include <memory>

// Through the desktop's own opener rather than Qt's: the browser then starts with the
// environment the updater was given, not the one the window set up for itself. It is
// watched, because only its exit code tells that no browser is installed.
void OpenAddress(const String& address, QObject* context, std::function<void()> failed)
{
    if (address.empty())
        return;
    auto* opener = new QProcess(context ? context : QCoreApplication::instance()); // owned by its parent
    QProcessEnvironment environment;
    for (char* const* entry = StartEnvironment(); entry && *entry; ++entry) {
        const QString pair = QString::fromLocal8Bit(*entry);
        const qsizetype equals = pair.indexOf(u'=');
        if (equals > 0)
            environment.insert(pair.left(equals), pair.mid(equals + 1));
    }
    opener->setProcessEnvironment(environment);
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
