#pragma once
// Message boxes, the application's exception display and the request to end the
// application, behind one replaceable presenter: the window shows real dialogs, the
// command-line front end prints, tests record.
#include "Platform/MsgIcon.h"
#include "Platform/Text.h"

#include <cstddef>
#include <exception>
#include <vector>

// A box that asks the player to choose: its text, a second, smaller line of details (what
// the libraries said, for whoever helps the player; may be empty) and its buttons from
// left to right. The last button is the one that leaves things as they are: a box closed
// otherwise, or one nobody can answer, counts as that one.
struct Question {
    String text;
    String details;
    String caption;
    MsgIcon icon = MsgIcon::Error;
    std::vector<String> buttons;

    // The answer of a box nobody can answer.
    size_t LastButton() const { return buttons.empty() ? 0 : buttons.size() - 1; }
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // Blocks the calling thread (any thread) until the message has been dismissed.
    virtual void ShowMessage(const String& text, const String& caption, MsgIcon icon) = 0;
    // Blocks the calling thread (any thread) until a button was pressed; its index. A
    // presenter without question boxes shows the question as a message (its details after
    // the text) and answers with the last button.
    virtual size_t AskQuestion(const Question& question);
    // The application's standard display of an error's message.
    virtual void ShowException(const String& message) = 0;
    // Asks the window thread to end its event loop; returns at once.
    virtual void TerminateApplication() = 0;
};

// Installs a presenter (not owned; null restores the default, which prints
// "caption: text" to standard error and returns at once; a question is printed the same way,
// its details in parentheses after the text, and answered with its last button).
void SetDialogPresenter(DialogPresenter* presenter);

// Boxes asked for by other threads than the window's are shown one at a time, in turn.
void MessageBox(const String& text, const String& caption, MsgIcon icon);
size_t AskQuestion(const Question& question);
// How a console shows a question: "caption: text (details)" on one line.
String QuestionLine(const Question& question);
void ShowException(const String& message);
// Shows an exception's message the way the application shows errors.
void ShowException(const std::exception& error);
void TerminateApplication();
