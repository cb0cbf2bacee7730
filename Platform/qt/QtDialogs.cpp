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

MessageWindow* QtDialogPresenter::Open(const Box& shown, std::function<void(int pressed)> dismissed)
{
    if (FEnding) {
        dismissed(shown.LastButton());
        return nullptr;
    }
    // Deletes itself when closed.
    auto* box = new MessageWindow(shown.text, shown.details, shown.caption, shown.icon, shown.buttons, FOwner);
    // The button is read when the box is done, while it is still whole; it is told once the
    // box is gone (also when the application ends under it, with the last button).
    auto pressed = std::make_shared<int>(shown.LastButton());
    connect(box, &QDialog::finished, this, [box, pressed] { *pressed = box->Pressed(); });
    connect(box, &QObject::destroyed, this, [pressed, dismissed = std::move(dismissed)] { dismissed(*pressed); });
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

int QtDialogPresenter::Show(const Box& shown)
{
    if (!IsMainThread()) {
        auto done = std::make_shared<std::promise<int>>();
        std::future<int> dismissed = done->get_future();
        // Queued, not synchronised: the window thread goes on with its work while the box
        // is up, and only this worker waits.
        TThread::Queue([this, shown, done] { Open(shown, [done](int pressed) { done->set_value(pressed); }); });
        return dismissed.get();
    }
    QEventLoop loop;
    bool gone = false;
    int pressed = shown.LastButton();
    const QPointer<MessageWindow> box = Open(shown, [&](int button) {
        gone = true;
        pressed = button;
        loop.quit();
    });
    if (!gone)
        loop.exec();
    // The application is ending under the box: it goes now, while its watcher still exists.
    delete box.data();
    return pressed;
}

void QtDialogPresenter::ShowMessage(const String& text, const String& caption, MsgIcon icon)
{
    // File messages name manifest paths, in text or caption.
    Show({QString::fromStdU16String(ShownPath(text)), QString(), QString::fromStdU16String(ShownPath(caption)), icon,
          {QStringLiteral("OK")}});
}

size_t QtDialogPresenter::AskQuestion(const Question& question)
{
    QStringList buttons;
    for (const String& button : question.buttons)
        buttons.push_back(QString::fromStdU16String(button));
    const int pressed = Show({QString::fromStdU16String(ShownPath(question.text)), QString::fromStdU16String(question.details),
                              QString::fromStdU16String(question.caption), question.icon, buttons});
    return pressed < 0 ? 0 : static_cast<size_t>(pressed);
}

void QtDialogPresenter::ShowException(const String& message)
{
    Show({QString::fromStdU16String(message), QString(), QCoreApplication::applicationName(), MsgIcon::Error, {QStringLiteral("OK")}});
}

void QtDialogPresenter::TerminateApplication()
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
