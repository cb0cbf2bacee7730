// The desktop notice of a run that ends while the window is out of sight, as a notification
// service on a private session bus receives it; a click on it brings the window back.
#include "Units/window/MainWnd.h"

#include "Platform/Strings.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/NotificationService.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/WindowOnPrivateBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <vector>

namespace {

TEST(WindowNoticeTest, ARunThatEndsOutOfSightIsToldOnTheDesktop)
{
    WindowOnPrivateBus desktop("MainWndNoticeTest");

    // No notification service on the bus: nothing is shown, and nothing waits for one.
    {
        const UpdaterWindows windows = desktop.Open(desktop.ReleaseUrl(), Sight::Minimised);
        windows.foreground->Downloader->WaitFor();
        EXPECT_TRUE(WaitUntil(5000, [&] {
            QCoreApplication::processEvents();
            return windows.foreground->StartBtn->Enabled();
        }));
    }

    NotificationService service(desktop.BusAddress());
    {
        const UpdaterWindows windows = desktop.Open(desktop.ReleaseUrl(), Sight::Minimised);
        windows.foreground->Downloader->WaitFor();
        const std::vector<Notice>& notices = service.WaitFor(1);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].appName, "Tervala");
        EXPECT_EQ(notices[0].summary, "Tervala");
        EXPECT_EQ(notices[0].body, QString::fromStdU16String(LoadStr(MsgNoticeUpToDate)));
        EXPECT_EQ(notices[0].body, "The game is up to date.");
        EXPECT_TRUE(notices[0].actions.contains("default"));

        // The player clicks it: the window comes back.
        service.Click(notices[0].id);
        EXPECT_TRUE(WaitUntil(5000, [&] {
            QCoreApplication::processEvents();
            return !windows.skin->isMinimized();
        }));
    }

    // A run that fails says what failed, as its box comes; once the box is answered the
    // player has seen it, and the desktop is told nothing more.
    {
        RecordingPresenter boxes;
        ClosedPort closed;
        // It gives up on the closed port at once instead of riding the outage out.
        AppSettings.retryFor = std::chrono::milliseconds(0);
        const UpdaterWindows windows = desktop.Open(closed.Url(), Sight::Minimised);
        windows.foreground->Downloader->WaitFor();
        const std::vector<Notice>& notices = service.WaitFor(2);
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[1].body, "Could not update files");
        EXPECT_EQ(boxes.Questions().size(), 1u);
        EXPECT_FALSE(WaitUntil(1000, [&] {
            QCoreApplication::processEvents();
            return service.Notices().size() > 2;
        }));
    }
}

} // namespace
