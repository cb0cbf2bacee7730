#include "Platform/qt/Shell.h"

#include "Platform/Files.h"
#include "Platform/StartDetached.h"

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
