#include "Platform/Dialogs.h"

#include "Platform/Exception.h"

#include <atomic>
#include <cstdio>

namespace {

class StderrPresenter final : public DialogPresenter {
public:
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
std::atomic<DialogPresenter*> CurrentPresenter{&DefaultPresenter};

} // namespace

void SetDialogPresenter(DialogPresenter* presenter)
{
    CurrentPresenter = presenter ? presenter : &DefaultPresenter;
}

void MessageBox(const String& text, const String& caption, MsgIcon icon)
{
    CurrentPresenter.load()->ShowMessage(text, caption, icon);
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
