/*
 * Sends message boxes, questions, error displays and the request to end the application to one
 * presenter, which prints to standard error until another is installed. Message boxes and
 * questions from worker threads take a shared mutex first and hold it until the presenter returns.
 * Error displays and the end request go to the presenter directly.
 */
#include "Platform/Dialogs.h"

#include "Platform/Exception.h"
#include "Platform/Thread.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

class StderrPresenter final : public DialogPresenter {
public:
    size_t AskQuestion(const Question& question) override
    {
        std::fprintf(stderr, "%s\n", Utf16ToUtf8(QuestionLine(question)).c_str());
        std::fflush(stderr);
        return question.LastButton();
    }
    void ShowMessage(const String& text, const String& caption, MsgIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
        std::fflush(stderr);
    }
    void ShowException(const String& message) override
    {
        std::fprintf(stderr, "Error: %s\n", Utf16ToUtf8(message).c_str());
        std::fflush(stderr);
    }
    void TerminateApplication() override {}
};

StderrPresenter DefaultPresenter;
// Atomic, so that one thread can install a presenter while others load it. The pointer keeps
// nothing alive: a presenter must outlast the calls that have already loaded it.
std::atomic<DialogPresenter*> CurrentPresenter{&DefaultPresenter};

// The boxes of the workers (several transfers, several checkers) are shown one at a time:
// a worker waits for its turn, then for its box. The window thread never waits for a turn:
// a worker's box needs it.
std::mutex WorkerBoxes;

// The lock travels out in the result, so the caller has to keep it in a named variable: a
// discarded result would end the turn before the box is shown.
std::optional<std::unique_lock<std::mutex>> WorkerTurn()
{
    if (IsMainThread())
        return std::nullopt;
    return std::unique_lock(WorkerBoxes);
}

} // namespace

void SetDialogPresenter(DialogPresenter* presenter)
{
    CurrentPresenter = presenter ? presenter : &DefaultPresenter;
}

void MessageBox(const String& text, const String& caption, MsgIcon icon)
{
    const auto turn = WorkerTurn();
    CurrentPresenter.load()->ShowMessage(text, caption, icon);
}

size_t DialogPresenter::AskQuestion(const Question& question)
{
    String text = question.text;
    if (!question.details.empty())
        text += u"\n\n" + question.details;
    // The presenter's own method, not MessageBox: a worker already holds its turn here, and this
    // mutex cannot be locked twice by one thread.
    ShowMessage(text, question.caption, question.icon);
    return question.LastButton();
}

size_t AskQuestion(const Question& question)
{
    const auto turn = WorkerTurn();
    return CurrentPresenter.load()->AskQuestion(question);
}

String QuestionLine(const Question& question)
{
    String line = question.caption + u": " + question.text;
    // One line, whatever the box's layout.
    for (char16_t& c : line)
        if (c == u'\n')
            c = u' ';
    if (!question.details.empty())
        line += u" (" + question.details + u")";
    return line;
}

void ShowException(const String& message)
{
    CurrentPresenter.load()->ShowException(message);
}

void ShowException(const std::exception& error)
{
    ShowException(Utf8ToUtf16(error.what()));
}

void TerminateApplication()
{
    CurrentPresenter.load()->TerminateApplication();
}
