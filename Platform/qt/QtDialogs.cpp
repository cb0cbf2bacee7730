#include "Platform/qt/QtDialogs.h"

#include "Platform/Files.h"
#include "Platform/Thread.h"
#include "Platform/qt/MessageWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>

#include <future>
#include <memory>

QtDialogPresenter::QtDialogPresenter()
{
    // A worker waiting for a box must not outlive the event loop waiting: the loop's end
    // dismisses every box, so that the run can be stopped and waited for.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            FEnding = true;
            // Deleted now, not later: no event loop will run the deferred deletion.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<MessageWindow*>(window))
                    delete box;
        });
    }
}

MessageWindow* QtDialogPresenter::Open(const QString& text, const QString& caption, MsgIcon icon,
                                       std::function<void()> dismissed)
{
    if (FEnding) {
        dismissed();
        return nullptr;
    }
    auto* box = new MessageWindow(text, caption, icon, FOwner); // deletes itself when closed
    connect(box, &QObject::destroyed, this, [dismissed = std::move(dismissed)] { dismissed(); });
    box->adjustSize();
    const QWidget* owner = FOwner;
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
        : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                           : QRect();
    box->move(area.center() - box->rect().center());
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

void QtDialogPresenter::Show(const QString& text, const QString& caption, MsgIcon icon)
{
    if (!IsMainThread()) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> dismissed = done->get_future();
        // Queued, not synchronised: the window thread goes on with its work while the box
        // is up, and only this worker waits.
        TThread::Queue([this, text, caption, icon, done] { Open(text, caption, icon, [done] { done->set_value(); }); });
        dismissed.get();
        return;
    }
    QEventLoop loop;
    bool gone = false;
    const QPointer<MessageWindow> box = Open(text, caption, icon, [&] {
        gone = true;
        loop.quit();
    });
    if (!gone)
        loop.exec();
    // The application is ending under the box: it goes now, while its watcher still exists.
    delete box.data();
}

void QtDialogPresenter::ShowMessage(const String& text, const String& caption, MsgIcon icon)
{
    // File messages name manifest paths, in text or caption.
    Show(QString::fromStdU16String(ShownPath(text)), QString::fromStdU16String(ShownPath(caption)), icon);
}

void QtDialogPresenter::ShowException(const String& message)
{
    Show(QString::fromStdU16String(message), QCoreApplication::applicationName(), MsgIcon::Error);
}

void QtDialogPresenter::TerminateApplication()
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
