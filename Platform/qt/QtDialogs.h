#pragma once
// Real dialogs: message boxes shown modally on the window thread, also when a worker asks
// (the worker waits until the box is dismissed), the application's error box, and the
// request to end the event loop.
#include "Platform/Dialogs.h"

class QtDialogPresenter final : public DialogPresenter {
public:
    void ShowMessage(const String& text, const String& caption, MsgIcon icon) override;
    void ShowException(const String& message) override;
    void TerminateApplication() override;
};
