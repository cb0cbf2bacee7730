#pragma once
// The updater's window on a private session bus, for tests of what the desktop sees of a run
// (the taskbar's progress, the notices of a run that ends out of sight): a release of one file
// large enough for a run to show progress, served on 127.0.0.1 and installed into a folder of
// its own (the working directory); no X display; the window's application under the test
// program's name. Only what the test itself puts on the bus (a dock, a notification service)
// answers there.
//
//   WindowOnPrivateBus desktop("MainWndNoticeTest");
//   NotificationService service(desktop.BusAddress());
//   UpdaterWindows windows = desktop.Open(desktop.ReleaseUrl(), Sight::Minimised);
//   windows.foreground->Downloader->WaitFor();
//
// Header only: it lives in the window's test programs, which link the window.
#include "Platform/Text.h"
#include "Units/engine/run/Settings.h"
#include "Units/window/MainWnd.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// Both windows as the updater opens them: the skin first, then the controls, whose creation
// starts the start-up run. The controls go first.
struct UpdaterWindows {
    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
};

// Shown as opened, or minimised at once (the player looks elsewhere while the run goes on).
enum class Sight { Shown, Minimised };

class WindowOnPrivateBus {
public:
    explicit WindowOnPrivateBus(const char* applicationName) : FApplication(PointedAtBus(FBus, applicationName)) {}

    QString BusAddress() const { return QString::fromStdString(FBus.Address()); }
    std::string ReleaseUrl() const { return FServer.Url(); }

    // The windows for a run against serverUrl, for the release's game in the installation.
    UpdaterWindows Open(const std::string& serverUrl, Sight sight) const
    {
        UpdaterWindows windows;
        windows.skin = CreateForm(MainForm);
        AppSettings.serverUrl = Utf8ToUtf16(serverUrl);
        AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(FFolder / "install", "game"));
        windows.foreground = CreateForm(MainFormFG);
        if (sight == Sight::Minimised)
            windows.skin->showMinimized();
        return windows;
    }

private:
    static std::string PublishedRelease(const TempFolder& folder)
    {
        WriteTextFile(folder / "source/data/a.txt", std::string(300000, 'a'));
        PublishRelease(folder / "source", folder / "release");
        std::filesystem::create_directories(folder / "install");
        return folder / "release";
    }

    // The application's name, once this process talks to the bus and to no display.
    static const char* PointedAtBus(const SessionBus& bus, const char* applicationName)
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
        unsetenv("DISPLAY");
        return applicationName;
    }

    TempFolder FFolder;
    ReleaseServer FServer{PublishedRelease(FFolder)};
    WorkingDirectory FInstallation{FFolder / "install"};
    SessionBus FBus;
    WindowApplication FApplication;
};
