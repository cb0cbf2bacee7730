// The window's taskbar progress on a private session bus, as a dock sees it during a run
// that downloads.
#include "Units/window/MainWnd.h"

#include "tests/support/Dock.h"
#include "tests/support/WindowOnPrivateBus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WindowTaskbarTest, ShowsTheRunsProgressOnTheLauncherEntry)
{
    WindowOnPrivateBus desktop("MainWndTaskbarTest");
    Dock dock(desktop.BusAddress());
    const UpdaterWindows windows = desktop.Open(desktop.ReleaseUrl(), Sight::Shown);
    ASSERT_NE(windows.foreground->TaskbarList, nullptr);
    windows.foreground->Downloader->WaitFor();

    // Hidden at creation, shown while the files come, hidden again at the end.
    const std::vector<LauncherUpdate>& updates = dock.WaitForHidden(3);
    ASSERT_GE(updates.size(), 3u);
    EXPECT_FALSE(updates.front().visible);
    EXPECT_EQ(updates.front().appUri, "application://MainWndTaskbarTest.desktop");
    bool shown = false;
    for (const LauncherUpdate& update : updates)
        shown = shown || (update.visible && update.progress > 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(updates.back().visible);
}

} // namespace
