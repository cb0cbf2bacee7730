#include "Platform/qt/QtDialogs.h"

#include "Platform/Thread.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QMessageBox::Icon ToQtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// A box without owner window: the parent is null, so it is a top-level dialog of its own.
void ShowBox(const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.exec();
}

void OnWindowThread(const std::function<void()>& call)
{
    if (IsMainThread())
        call();
    else
        TThread::Synchronize(call);
}

} // namespace

void QtDialogPresenter::ShowMessage(const String& text, const String& caption, MsgIcon icon)
{
    OnWindowThread([&] { ShowBox(QString::fromStdU16String(text), QString::fromStdU16String(caption), ToQtIcon(icon)); });
}

void QtDialogPresenter::ShowException(const String& message)
{
    OnWindowThread([&] {
        ShowBox(QString::fromStdU16String(message), QCoreApplication::applicationName(), QMessageBox::Critical);
    });
}

void QtDialogPresenter::TerminateApplication()
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
