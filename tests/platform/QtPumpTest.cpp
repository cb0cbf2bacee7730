// The window thread's pump woken from Qt's event loop, and message boxes asked for by a
// worker shown as the updater's own box windows on the window thread.
#include "Platform/Dialogs.h"
#include "Platform/Thread.h"
#include "Platform/qt/MessageWindow.h"
#include "Platform/qt/PumpWakeUp.h"
#include "Platform/qt/QtDialogs.h"

#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

class QtPumpTest : public ::testing::Test {
protected:
    TestApplication<QApplication> app{"QtPump"};
    PumpWakeUp wakeUp;
};

TEST_F(QtPumpTest, WorkerCallsRunOnTheWindowThreadWhileTheLoopRuns)
{
    std::atomic<bool> ranOnWindowThread{false};
    std::thread worker([&] {
        TThread::Synchronize([&] { ranOnWindowThread = IsMainThread(); });
        TThread::Queue([] { QApplication::quit(); });
    });
    app.exec();
    worker.join();
    EXPECT_TRUE(ranOnWindowThread);
}

TEST_F(QtPumpTest, BoxFromAWorkerIsShownOnTheWindowThreadAndTheWorkerWaits)
{
    QtDialogPresenter dialogs;
    SetDialogPresenter(&dialogs);
    QString shownText, shownTitle;
    bool shownOnWindowThread = false;
    std::atomic<bool> workerReturned{false};
    bool returnedBeforeDismissal = true;
    // The loop keeps running while the box is up: this timer finds and dismisses it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<MessageWindow*>(window);
            if (!box || !box->isVisible())
                continue;
            shownText = box->Text();
            shownTitle = box->windowTitle();
            shownOnWindowThread = IsMainThread();
            returnedBeforeDismissal = workerReturned;
            // The loop goes on while the box is up: the window thread is not blocked by it.
            EXPECT_FALSE(box->isModal());
            box->close();
        }
    });
    closer.start(10);
    std::thread worker([&] {
        MessageBox(u"/game/data.pak", u"13", MsgIcon::Error);
        workerReturned = true;
        TThread::Queue([] { QApplication::quit(); });
    });
    app.exec();
    worker.join();
    SetDialogPresenter(nullptr);
    EXPECT_EQ(shownText, "/game/data.pak");
    EXPECT_EQ(shownTitle, "13");
    EXPECT_TRUE(shownOnWindowThread);
    EXPECT_FALSE(returnedBeforeDismissal);
    EXPECT_TRUE(workerReturned);
}

TEST_F(QtPumpTest, TerminateApplicationEndsTheLoop)
{
    QtDialogPresenter dialogs;
    std::thread worker([&] { dialogs.TerminateApplication(); });
    EXPECT_EQ(app.exec(), 0);
    worker.join();
}

} // namespace
