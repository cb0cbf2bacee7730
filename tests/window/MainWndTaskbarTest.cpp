// The window's taskbar progress on a private session bus, as a dock sees it during a run
// that downloads.
#include "Units/window/MainWnd.h"

#include "Units/engine/run/Settings.h"
#include "tests/support/Dock.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(WindowTaskbarTest, ShowsTheRunsProgressOnTheLauncherEntry)
{
    TempDir dir;
    // The install directory starts empty, so the run has to fetch these 300000 bytes and has
    // progress to report.
    WriteTextFile(dir / "source/data/a.txt", std::string(300000, 'a'));
    PublishRelease(dir / "source", dir / "release");
    ReleaseServer server(dir / "release");
    std::filesystem::create_directories(dir / "install");
    WorkingDirectory installation(dir / "install");

    SessionBus bus;
    // The address must be in the environment before the application and its windows exist, because
    // Qt reads it when it first connects to the session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    unsetenv("DISPLAY");
    WindowApplication application("MainWndTaskbarTest");
    // The dock listens before any window is created; otherwise it could miss the first, hidden
    // update.
    Dock dock(QString::fromStdString(bus.Address()));

    auto skin = CreateForm(MainForm);
    // Creating the second window starts the run, so the server and game path are set before it.
    AppSettings.serverUrl = Utf8ToUtf16(server.Url());
    AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(dir.Path(), "game"));
    auto foreground = CreateForm(MainFormFG);
    ASSERT_NE(foreground->TaskbarList, nullptr);
    foreground->Downloader->WaitFor();

    // Hidden at creation, shown while the files come, hidden again at the end.
    const std::vector<LauncherUpdate>& updates = dock.WaitForHidden(3);
    // Only a minimum is checked, as the number of progress updates may vary; it also keeps front()
    // and back() valid.
    ASSERT_GE(updates.size(), 3u);
    EXPECT_FALSE(updates.front().visible);
    EXPECT_EQ(updates.front().appUri, "application://MainWndTaskbarTest.desktop");
    bool shown = false;
    for (const LauncherUpdate& update : updates)
        shown = shown || (update.visible && update.progress > 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(updates.back().visible);

    foreground.reset();
    skin.reset();
}

} // namespace
