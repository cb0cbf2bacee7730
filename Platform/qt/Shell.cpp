#include "Platform/qt/Shell.h"

#include "Platform/Files.h"
#include "Platform/StartDetached.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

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
