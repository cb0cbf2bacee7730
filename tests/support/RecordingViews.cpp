/*
 * Stands in for the updater's window and dialogs while a test performs an update run. RunUpdate
 * takes the settings that a RecordingWindow fills, runs the update on its own thread and waits for
 * it, while the views keep both the latest value and the history of what they were given.
 * RecordingPresenter collects dialog calls under one mutex, so a test may read them from another
 * thread. Window and presenter have to exist before the run and outlive RunUpdate.
 */
#include "RecordingViews.h"

#include "Platform/StringTable.h"

#include <fstream>
#include <iterator>
#include <memory>

// The history counts calls, not changes: the same caption set twice is recorded twice.
void RecordingLabel::SetCaption(const String& caption)
{
    FCaption = caption;
    captions.push_back(caption);
}

void RecordingLabel::SetTag(int32_t tag)
{
    FTag = tag;
    tags.push_back(tag);
}

void RecordingBar::SetPosition(int64_t position)
{
    FPosition = position;
    positions.push_back(position);
}

DownloadSettings RecordingWindow::Settings(const std::string& address, const std::string& gameExecutable)
{
    DownloadSettings s;
    s.address = Utf8ToUtf16(address);
    s.gameExecutable = Utf8ToUtf16(gameExecutable);
    s.views = RunViewsOf(*this);
    s.strings = EnglishStrings();
    return s;
}

std::vector<String> EnglishStrings()
{
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/Resources/strings/lang0.txt");
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<String> strings;
    for (const TableText& text : ParseStringTable(content)) {
        // The offset is the index in the list, so gaps become empty strings: offsets 0 and 3 alone
        // give a size of 4, with 1 and 2 empty. A repeated offset keeps its last text.
        if (strings.size() <= static_cast<size_t>(text.offset))
            strings.resize(static_cast<size_t>(text.offset) + 1);
        strings[static_cast<size_t>(text.offset)] = Utf8ToUtf16(text.text);
    }
    return strings;
}

RecordingPresenter::RecordingPresenter()
{
    SetDialogPresenter(this);
}

// Leaves no presenter installed rather than the previous one, so the lifetimes of two presenters
// should not overlap.
RecordingPresenter::~RecordingPresenter()
{
    SetDialogPresenter(nullptr);
}

void RecordingPresenter::ShowMessage(const String& text, const String& caption, MsgIcon icon)
{
    std::lock_guard lock(FMutex);
    FMessages.push_back({Utf16ToUtf8(text), Utf16ToUtf8(caption), icon});
}

size_t RecordingPresenter::AskQuestion(const Question& question)
{
    std::lock_guard lock(FMutex);
    RecordedQuestion recorded{Utf16ToUtf8(question.text), Utf16ToUtf8(question.details), Utf16ToUtf8(question.caption), {}};
    for (const String& button : question.buttons)
        recorded.buttons.push_back(Utf16ToUtf8(button));
    FQuestions.push_back(std::move(recorded));
    // With answers {0} and three buttons, the first question returns 0 and the next one 2, the
    // last button. An answer is not checked against the number of buttons.
    if (!FAnswers.empty()) {
        const size_t answer = FAnswers.front();
        FAnswers.erase(FAnswers.begin());
        return answer;
    }
    return question.buttons.empty() ? 0 : question.buttons.size() - 1;
}

// Replaces the answers still unused instead of adding to them.
void RecordingPresenter::Answer(std::vector<size_t> answers)
{
    std::lock_guard lock(FMutex);
    FAnswers = std::move(answers);
}

std::vector<RecordedQuestion> RecordingPresenter::Questions() const
{
    std::lock_guard lock(FMutex);
    return FQuestions;
}

void RecordingPresenter::ShowException(const String& message)
{
    std::lock_guard lock(FMutex);
    FExceptions.push_back(Utf16ToUtf8(message));
}

void RecordingPresenter::TerminateApplication()
{
    std::lock_guard lock(FMutex);
    ++FTerminateRequests;
}

std::vector<RecordedMessage> RecordingPresenter::Messages() const
{
    std::lock_guard lock(FMutex);
    return FMessages;
}

std::vector<std::string> RecordingPresenter::Exceptions() const
{
    std::lock_guard lock(FMutex);
    return FExceptions;
}

int RecordingPresenter::TerminateRequests() const
{
    std::lock_guard lock(FMutex);
    return FTerminateRequests;
}

FinishedRun RunUpdate(const DownloadSettings& settings, int64_t& storedTime)
{
    // The run is given the address of this null pointer, so the variable has to live until the run
    // is over.
    TaskbarProgress* const noTaskbar = nullptr;
    auto run = std::make_unique<TDownloaderThread>(settings, &noTaskbar, &storedTime);
    run->Start();
    run->WaitFor();
    // What the run handed over without waiting (the news page, a checker's last position)
    // runs now, as the window's event loop would run it, while the views still exist.
    CheckSynchronize();
    return {run->Outcome()};
}
