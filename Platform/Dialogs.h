#pragma once
// Message boxes, the application's exception display and the request to end the
// application, behind one replaceable presenter: the window shows real dialogs, the
// command-line front end prints, tests record.
#include "Platform/Text.h"

#include <exception>

enum class MsgIcon { None, Error, Warning, Information };

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // Blocks the calling thread (any thread) until the message has been dismissed.
    virtual void ShowMessage(const String& text, const String& caption, MsgIcon icon) = 0;
    // The application's standard display of an error's message.
    virtual void ShowException(const String& message) = 0;
    // Asks the window thread to end its event loop; returns at once.
    virtual void TerminateApplication() = 0;
};

// Installs a presenter (not owned; null restores the default, which prints
// "caption: text" to standard error and returns at once).
void SetDialogPresenter(DialogPresenter* presenter);

void MessageBox(const String& text, const String& caption, MsgIcon icon);
void ShowException(const String& message);
// Shows an exception's message the way the application shows errors.
void ShowException(const std::exception& error);
void TerminateApplication();
