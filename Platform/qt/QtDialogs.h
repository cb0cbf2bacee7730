#pragma once
// Real dialogs: message boxes in the skin's look, each a window of its own above the
// owner window, never modal. A box asked for by a worker blocks only that worker; one
// asked for on the window thread waits in a nested event loop, so every window stays
// usable meanwhile. Also the application's error box and the request to end the event loop.
#include "Platform/Dialogs.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class MessageWindow;

class QtDialogPresenter final : public QObject, public DialogPresenter {
public:
    QtDialogPresenter();

    // The window the boxes stay above; null for none. Window thread only.
    void SetOwner(QWidget* owner) { FOwner = owner; }

    void ShowMessage(const String& text, const String& caption, MsgIcon icon) override;
    void ShowException(const String& message) override;
    void TerminateApplication() override;

private:
    // Window thread: shows a box; dismissed runs once it is gone (at once when the
    // application is ending).
    MessageWindow* Open(const QString& text, const QString& caption, MsgIcon icon,
                              std::function<void()> dismissed);
    void Show(const QString& text, const QString& caption, MsgIcon icon);

    QPointer<QWidget> FOwner;
    // Set when the event loop ends: boxes asked for later are not shown.
    bool FEnding = false;
};
