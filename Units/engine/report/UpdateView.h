#pragma once
// What an update run needs of the window: small views that the window implements with its
// controls, and that the command-line front end and the tests implement on their own.
// Every call on a view is made on the window thread.
#include "Platform/Text.h"
#include "Units/engine/report/RunOutcome.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class LabelView {
public:
    virtual ~LabelView() = default;
    virtual void SetCaption(const String& caption) = 0;
    virtual String Caption() const = 0;
    virtual void SetTag(int32_t tag) = 0;
    virtual int32_t Tag() const = 0;
    virtual void SetVisible(bool visible) = 0;
};

class ProgressBarView {
public:
    virtual ~ProgressBarView() = default;
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t Position() const = 0;
    virtual void SetMax(int64_t max) = 0;
    virtual int64_t Max() const = 0;
};

class ButtonView {
public:
    virtual ~ButtonView() = default;
    virtual void SetEnabled(bool enabled) = 0;
};

// The release's news page as fetched: the page's bytes (UTF-8 HTML) and the pictures it
// may show, each under the name the page gives it.
struct NewsPage {
    std::string html;
    std::vector<std::pair<std::string, std::string>> pictures;
};

// Where the window shows the news page. A run hands it over once, when the release has one.
class NewsView {
public:
    virtual ~NewsView() = default;
    virtual void ShowNews(const NewsPage& page) = 0;
};

// Told how a run ended, after its final view update (the status label shows the status it
// ended with).
class EndView {
public:
    virtual ~EndView() = default;
    // answered: the run's end was told in a box the player answered (a failed run's
    // question): they have seen it. A failed run that asks whether to try again is told
    // ended twice: as its box comes (not answered), and once it is answered.
    virtual void RunEnded(RunOutcome outcome, bool answered) = 0;
};

// The views one run works on. Each front end fills them in one place, next to its views;
// a view left null is not shown.
struct RunViews {
    LabelView* statusLabel = nullptr; // its Tag is the status id
    LabelView* downloadLabel = nullptr;
    LabelView* speedLabel = nullptr;
    ProgressBarView* fileBar = nullptr;
    ProgressBarView* totalBar = nullptr;
    ButtonView* startButton = nullptr;
    ButtonView* fullCheckButton = nullptr;
    ButtonView* softCheckButton = nullptr;
    NewsView* newsView = nullptr; // none: the release's news page is not fetched
    EndView* endView = nullptr;
};

// The RunViews of a front end's views whose members carry the names above.
template <class Views>
RunViews RunViewsOf(Views& views)
{
    return {.statusLabel = &views.statusLabel,
            .downloadLabel = &views.downloadLabel,
            .speedLabel = &views.speedLabel,
            .fileBar = &views.fileBar,
            .totalBar = &views.totalBar,
            .startButton = &views.startButton,
            .fullCheckButton = &views.fullCheckButton,
            .softCheckButton = &views.softCheckButton};
}

enum TaskbarProgressState : int32_t {
    TBPF_NOPROGRESS = 0,
    TBPF_NORMAL = 2,
};

// The taskbar's progress display of the application's window.
class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    virtual void SetProgressState(TaskbarProgressState state) = 0;
    virtual void SetProgressValue(int64_t completed, int64_t total) = 0;
};
