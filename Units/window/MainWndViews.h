#pragma once
// The window's controls as the views an update run works on, and the taskbar progress.
#include "Components/ALProgressBar.h"
#include "Components/ImgBtn.h"
#include "Platform/Files.h"
#include "Platform/qt/Label.h"
#include "Units/engine/report/UpdateView.h"

class LauncherEntry;
class TMainForm;

class WindowLabelView final : public LabelView {
public:
    explicit WindowLabelView(TLabel& label) : FLabel(label) {}
    // The run's statuses name manifest paths.
    void SetCaption(const String& caption) override { FLabel.SetCaption(ShownPath(caption)); }
    String Caption() const override { return FLabel.Caption(); }
    void SetTag(int32_t tag) override { FLabel.SetTag(tag); }
    int32_t Tag() const override { return FLabel.Tag(); }
    void SetVisible(bool visible) override { FLabel.setVisible(visible); }

private:
    TLabel& FLabel;
};

class WindowProgressBarView final : public ProgressBarView {
public:
    explicit WindowProgressBarView(TALProgressBar& bar) : FBar(bar) {}
    void SetPosition(int64_t position) override { FBar.SetPosition(position); }
    int64_t Position() const override { return FBar.Position(); }
    void SetMax(int64_t max) override { FBar.SetMax(max); }
    int64_t Max() const override { return FBar.Max(); }

private:
    TALProgressBar& FBar;
};

class WindowButtonView final : public ButtonView {
public:
    explicit WindowButtonView(TImgBtn& button) : FButton(button) {}
    void SetEnabled(bool enabled) override { FButton.SetEnabled(enabled); }

private:
    TImgBtn& FButton;
};

class WindowNewsView final : public NewsView {
public:
    explicit WindowNewsView(TMainForm& form) : FForm(form) {}
    void ShowNews(const NewsPage& page) override;

private:
    TMainForm& FForm;
};

class WindowEndView final : public EndView {
public:
    explicit WindowEndView(TMainForm& form) : FForm(form) {}
    void RunEnded(RunOutcome outcome, bool answered) override;

private:
    TMainForm& FForm;
};

// The views of one foreground window.
struct WindowViews {
    WindowLabelView statusLabel;
    WindowLabelView downloadLabel;
    WindowLabelView speedLabel;
    WindowProgressBarView fileBar;
    WindowProgressBarView totalBar;
    WindowButtonView startButton;
    WindowButtonView fullCheckButton;
    WindowButtonView softCheckButton;
    WindowNewsView newsView;
    WindowEndView endView;
};

// Taskbar progress shown on the launcher entry. As on the taskbar it stands for, a value
// given while no progress is shown turns the display on.
class LauncherProgress final : public TaskbarProgress {
public:
    explicit LauncherProgress(LauncherEntry& entry) : FEntry(entry) {}
    void SetProgressState(TaskbarProgressState state) override;
    void SetProgressValue(int64_t completed, int64_t total) override;

private:
    void Send();

    LauncherEntry& FEntry;
    double FProgress = 0;
    bool FVisible = false;
    // What the dock was last told, in thousandths: finer steps are not worth a message.
    int FSentPermille = -1;
    bool FSentVisible = false;
};
