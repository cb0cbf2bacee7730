#pragma once
// What the steps of an update run tell the views: the status, the bars and texts, the
// details, the buttons and the taskbar; and how the run ended. Changes are collected here by
// the run's threads, under the report's lock, and handed to the window thread at once.
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunOutcome.h"
#include "Units/engine/texts/BoxTeller.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// A value waiting for the window thread, with its changed flag.
template <class T>
struct PendingValue {
    T value{};
    bool changed = false;
    void Set(T newValue)
    {
        value = std::move(newValue);
        changed = true;
    }
    // Hands a flagged value to apply (when there is a view to take it) and clears the flag.
    template <class Apply>
    void Take(bool viewPresent, Apply apply)
    {
        if (changed && viewPresent)
            apply(value);
        changed = false;
    }
};

// Why a run failed, for the one box that ends it: what happened and what to do, in the
// player's words, and what the libraries said.
struct RunProblem {
    String text;
    String details;
};

// Changes of the views collected by the run and applied at once on the window thread.
struct ViewChanges {
    PendingValue<int64_t> filePosition;
    PendingValue<int64_t> fileMax;
    PendingValue<int64_t> totalPosition;
    // The total bar's position while the files are checked: the taskbar is left alone.
    PendingValue<int64_t> checkPosition;
    PendingValue<int64_t> totalMax;
    PendingValue<int32_t> statusId;
    PendingValue<String> statusText;
    PendingValue<String> downloadText;
    PendingValue<String> speedText;

    // The status the run's steps set last (not a countdown's), which stays when the pending
    // values have been handed over: a countdown shows over it and puts it back.
    struct Status {
        int32_t id = 0;
        String text;
    } shown;
    // The status line: id, the Tag that names its text, and the text.
    void SetStatus(int32_t id, String text)
    {
        statusId.Set(id);
        statusText.Set(text);
        shown = {id, std::move(text)};
    }
    // Empties the status text; the Tag stays as it was.
    void ClearStatusText() { SetStatus(shown.id, String()); }
    // Shows the status the run's steps set last again.
    void RestoreStatus()
    {
        statusId.Set(shown.id);
        statusText.Set(shown.text);
    }
};

class RunReport : public BoxTeller {
public:
    // settings and the taskbar slot belong to the run and outlive the report.
    RunReport(const DownloadSettings& settings, TaskbarProgress* const* taskbar);
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Runs change(changes) under the report's lock: the only way to change what the views
    // will show, from any of the run's threads.
    template <class Changer>
    void Change(Changer change)
    {
        std::lock_guard lock(FPending->mutex);
        change(FPending->changes);
    }
    // Hands the flagged changes to the window thread and waits until they have been applied
    // there; their flags are cleared. One hand-over at a time: a thread that publishes while
    // another does waits for its turn.
    void Publish();
    // Publish, unless another thread is publishing at this moment: then returns at once, and
    // the changes travel with the next hand-over. For the transfers' progress, so that no
    // transfer waits for the window while another is already handing over.
    void TryPublish();
    // Hands the flagged changes over without waiting (at most one such hand-over is on its
    // way at a time; later changes travel with it). For the checkers, whose cores would
    // idle for a round trip on every file otherwise. What travels outlives the report.
    void QueuePublish();
    // The three buttons' enabled state (on the window thread; waits).
    void PublishButtonState(bool enabled);
    // Shows or hides the amount and speed labels (on the window thread; waits).
    void ShowDetails(bool visible);
    // The taskbar progress state, when the window has a taskbar interface (waits).
    void SetTaskbarState(TaskbarProgressState state);
    bool HasTaskbar() const { return taskbar && *taskbar; }
    // statusId = id and statusText = string id of the run's strings; not yet published.
    void SetStatus(int32_t id);
    // String id of the run's language; empty when the list has none.
    String Str(int32_t id) const;
    // Hands the news page to the news view, when there is one, without waiting: laying a
    // page out may keep the window thread busy, and the run never waits for that. The view
    // belongs to the window, which outlives every run.
    void QueueNews(NewsPage page);
    // The maximum the total bar shows now (0 without one); asks the window thread.
    int64_t TotalBarMax();

    // The caption of the run's boxes: the product's name.
    String Caption() const;
    // A box of any of the run's steps (any of its threads): shown now through the
    // application's presenter, one at a time; returns once it has been dismissed. The run's
    // rooms tell every box here.
    void Tell(const BoxText& box) override;
    // The first problem of the run is kept for the box that ends it (any of its threads):
    // the language string `what` with its markers filled by values, the advice `advice` on
    // the next line, and what the libraries said.
    void SetProblem(int32_t what, std::initializer_list<String> values, int32_t advice, String details);
    std::optional<RunProblem> TakeProblem();

    // How the run ended; Running until then. Any thread may read it, a signal handler too.
    RunOutcome Outcome() const { return FOutcome; }
    void SetOutcome(RunOutcome outcome) { FOutcome = outcome; }
    // Hands the outcome to the end view, if any, without waiting (as QueueNews does).
    void QueueEnd(RunOutcome outcome, bool answered);

    const DownloadSettings& settings;
    TaskbarProgress* const* const taskbar;

private:
    // What waits for the window thread. Shared with the queued hand-overs, which may run
    // after the report is gone.
    struct Pending {
        std::mutex mutex;
        ViewChanges changes; // guarded by mutex
        bool queued = false; // a queued hand-over is on its way; guarded by mutex
    };
    // The flagged changes, taken out of pending (whose flags are cleared), under its lock.
    static ViewChanges TakeChanges(Pending& pending, const std::lock_guard<std::mutex>& locked);
    // Window thread: applies the flagged values of changes in field order.
    static void ApplyViewChanges(const RunViews& views, TaskbarProgress* const* taskbar, ViewChanges& changes);
    void HandOver();

    const std::shared_ptr<Pending> FPending = std::make_shared<Pending>();
    std::mutex FPublishMutex;
    std::atomic<RunOutcome> FOutcome{RunOutcome::Running};
    std::mutex FProblemMutex;
    std::optional<RunProblem> FProblem; // guarded by FProblemMutex
};
