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
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

class QtPumpTest : public ::testing::Test {
protected:
    TestApplication<QApplication> app{"QtPump"};
    PumpWakeUp wakeUp;
};

// The box a worker asked for, once it is on screen; null before.
MessageWindow* ShownBox()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageWindow*>(window); box && box->isVisible())
            return box;
    return nullptr;
}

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
        MessageWindow* box = ShownBox();
        if (!box)
            return;
        shownText = box->Text();
        shownTitle = box->windowTitle();
        shownOnWindowThread = IsMainThread();
        returnedBeforeDismissal = workerReturned;
        // The loop goes on while the box is up: the window thread is not blocked by it.
        EXPECT_FALSE(box->isModal());
        box->close();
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

// A question from a worker: its text, the smaller details line and its buttons; the worker
// learns which button was pressed, and a box closed otherwise counts as the last button.
TEST_F(QtPumpTest, QuestionFromAWorkerReturnsTheButtonPressed)
{
    // The box is the only window: its closing must not end the loop the worker's answer
    // travels through. What an earlier loop left queued (its end) runs now, outside any loop.
    QApplication::setQuitOnLastWindowClosed(false);
    CheckSynchronize();
    struct Round {
        int click; // the button clicked, or -1 to close the box
        size_t answer;
    };
    const Round rounds[] = {{0, 0}, {1, 1}, {-1, 1}};
    for (const Round& round : rounds) {
        // A presenter shows no box once its loop has ended: one per loop.
        QtDialogPresenter dialogs;
        SetDialogPresenter(&dialogs);
        QString text, details;
        QStringList buttons;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            MessageWindow* box = ShownBox();
            if (!box)
                return;
            text = box->Text();
            details = box->Details();
            for (QPushButton* button : box->findChildren<QPushButton*>())
                buttons.push_back(button->text());
            if (round.click < 0)
                box->close();
            else
                box->findChild<QPushButton*>(QStringLiteral("button%1").arg(round.click))->click();
        });
        answerer.start(10);
        size_t answer = 99;
        std::thread worker([&] {
            answer = AskQuestion({u"The update could not be downloaded.", u"Connection refused (libcurl error 7)", u"Tervala",
                                  MsgIcon::Error, {u"Try again", u"Close"}});
            TThread::Queue([] { QApplication::quit(); });
        });
        app.exec();
        worker.join();
        EXPECT_EQ(answer, round.answer) << round.click;
        EXPECT_EQ(text, "The update could not be downloaded.");
        EXPECT_EQ(details, "Connection refused (libcurl error 7)");
        EXPECT_EQ(buttons, (QStringList{"Try again", "Close"}));
        SetDialogPresenter(nullptr);
    }
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(QtPumpTest, TerminateApplicationEndsTheLoop)
{
    QtDialogPresenter dialogs;
    std::thread worker([&] { dialogs.TerminateApplication(); });
    EXPECT_EQ(app.exec(), 0);
    worker.join();
}

} // namespace
