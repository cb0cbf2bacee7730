#pragma once
// Test support: views and a dialog presenter that record what an update run does to them.
#include "Platform/Dialogs.h"
#include "Units/engine/run/DownloaderThread.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingLabel final : public LabelView {
public:
    void SetCaption(const String& caption) override;
    String Caption() const override { return FCaption; }
    void SetTag(int32_t tag) override;
    int32_t Tag() const override { return FTag; }
    void SetVisible(bool visible) override { FVisible = visible; }
    bool Visible() const { return FVisible; }
    std::vector<int32_t> tags;      // every Tag set, in order
    std::vector<String> captions;   // every caption set, in order

private:
    String FCaption;
    int32_t FTag = 0;
    bool FVisible = true;
};

class RecordingBar final : public ProgressBarView {
public:
    void SetPosition(int64_t position) override;
    int64_t Position() const override { return FPosition; }
    void SetMax(int64_t max) override { FMax = max; }
    int64_t Max() const override { return FMax; }
    std::vector<int64_t> positions;

private:
    int64_t FPosition = 0;
    int64_t FMax = 100;
};

class RecordingButton final : public ButtonView {
public:
    void SetEnabled(bool enabled) override { states.push_back(enabled); }
    std::vector<bool> states;
};

// The views of one window, and the DownloadSettings that hand them to a run.
struct RecordingWindow {
    RecordingLabel statusLabel, downloadLabel, speedLabel;
    RecordingBar fileBar, totalBar;
    RecordingButton startButton, fullCheckButton, softCheckButton;

    // English strings, backup off, full check off, critical entries.
    DownloadSettings Settings(const std::string& address, const std::string& gameExecutable);
};

// The English language list of the default resources.
std::vector<String> EnglishStrings();

struct RecordedMessage {
    std::string text;
    std::string caption;
    MsgIcon icon;
};

struct RecordedQuestion {
    std::string text;
    std::string details;
    std::string caption;
    std::vector<std::string> buttons;
};

// Installed for its lifetime; message boxes, questions and errors are recorded and return
// at once. Questions are answered from the answers given (button indexes, in order), then
// with their last button.
class RecordingPresenter final : public DialogPresenter {
public:
    RecordingPresenter();
    ~RecordingPresenter() override;
    void ShowMessage(const String& text, const String& caption, MsgIcon icon) override;
    size_t AskQuestion(const Question& question) override;
    void ShowException(const String& message) override;
    void TerminateApplication() override;

    void Answer(std::vector<size_t> answers);
    std::vector<RecordedMessage> Messages() const;
    std::vector<RecordedQuestion> Questions() const;
    std::vector<std::string> Exceptions() const;
    int TerminateRequests() const;

private:
    mutable std::mutex FMutex;
    std::vector<RecordedMessage> FMessages;
    std::vector<RecordedQuestion> FQuestions;
    std::vector<size_t> FAnswers;
    std::vector<std::string> FExceptions;
    int FTerminateRequests = 0;
};

// How a run ended, as the window reads it once the run is done.
struct FinishedRun {
    RunOutcome outcome = RunOutcome::Running;
};

// Creates a run for the window's settings, starts it and waits for it on this (the
// window) thread, then runs what it handed over without waiting.
FinishedRun RunUpdate(const DownloadSettings& settings, int64_t& storedTime);
