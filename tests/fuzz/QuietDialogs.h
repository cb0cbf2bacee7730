#pragma once
// Fuzz support: the engine reports unusable input in message boxes; a fuzzer feeds nothing
// but unusable input, so its messages are dropped instead of flooding the output.
#include "Platform/Dialogs.h"

class QuietDialogs final : public DialogPresenter {
public:
    QuietDialogs() { SetDialogPresenter(this); }
    ~QuietDialogs() override { SetDialogPresenter(nullptr); }
    QuietDialogs(const QuietDialogs&) = delete;
    QuietDialogs& operator=(const QuietDialogs&) = delete;
    void ShowMessage(const String&, const String&, MsgIcon) override {}
    void ShowException(const String&) override {}
    void TerminateApplication() override {}
};
