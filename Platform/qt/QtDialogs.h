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
    size_t AskQuestion(const Question& question) override;
    void ShowException(const String& message) override;
    void TerminateApplication() override;

private:
    // What one box shows.
    struct Box {
        QString text, details, caption;
        MsgIcon icon = MsgIcon::None;
        QStringList buttons;
        // What a box closed without a button answers.
        int LastButton() const { return static_cast<int>(buttons.size()) - 1; }
    };
    // Window thread: shows a box; dismissed runs once it is gone, with the index of the
    // button pressed (at once, with the last button's, when the application is ending).
    MessageWindow* Open(const Box& box, std::function<void(int pressed)> dismissed);
    // Shows a box and waits until it is gone; the index of the button pressed.
    int Show(const Box& box);

    QPointer<QWidget> FOwner;
    // Set when the event loop ends: boxes asked for later are not shown.
    bool FEnding = false;
};
