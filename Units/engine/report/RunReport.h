#pragma once
// What the steps of an update run tell the views: the status, the bars and texts, the
// details, the buttons and the taskbar. Changes are collected here by the run's threads and
// handed to the window thread at once; every hand-over waits until it has been applied.
#include "Units/engine/report/DownloadSettings.h"

#include <cstdint>
#include <mutex>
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

// Changes of the views collected by the run and applied at once on the window thread.
struct ViewChanges {
    PendingValue<int64_t> filePosition;
    PendingValue<int64_t> fileMax;
    PendingValue<int64_t> totalPosition;
    PendingValue<int64_t> totalMax;
    PendingValue<int32_t> statusId;
    PendingValue<String> statusText;
    PendingValue<String> downloadText;
    PendingValue<String> speedText;
};

class RunReport {
public:
    // settings and the taskbar slot belong to the run and outlive the report.
    RunReport(const DownloadSettings& settings, TaskbarProgress* const* taskbar);
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Hands the flagged viewChanges to the window thread and waits until they have been
    // applied there; their flags are cleared. One hand-over at a time: a thread that
    // publishes while another does waits for its turn.
    void Publish();
    // Publish, unless another thread is publishing at this moment: then returns at once, and
    // the changes travel with the next hand-over. For the transfers' progress, so that no
    // transfer waits for the window while another is already handing over.
    void TryPublish();
    // Runs change(viewChanges) under the lock that lets several threads change the views at
    // once (the transfers of one phase). A step that runs alone may change viewChanges
    // directly.
    template <class Changer>
    void Change(Changer change)
    {
        std::lock_guard lock(FChangesMutex);
        change(viewChanges);
    }
    // Hands ApplyButtonState to the window thread and waits.
    void PublishButtonState();
    // Window thread: the three buttons' enabled state becomes buttonsEnabled.
    void ApplyButtonState();
    // Shows or hides the amount and speed labels (on the window thread; waits).
    void ShowDetails(bool visible);
    // The taskbar progress state, when the window has a taskbar interface (waits).
    void SetTaskbarState(TaskbarProgressState state);
    bool HasTaskbar() const { return taskbar && *taskbar; }
    // statusId = id and statusText = string id of the run's strings; not yet published.
    void SetStatus(int32_t id);
    // String id of the run's language; empty when the list has none.
    String Str(int32_t id) const;
    // Hands the news page to the news view, when there is one (on the window thread; waits).
    void ShowNews(const NewsPage& page);
    // The maximum the total bar shows now (0 without one); asks the window thread.
    int64_t TotalBarMax();

    const DownloadSettings& settings;
    TaskbarProgress* const* const taskbar;
    bool buttonsEnabled = false;
    ViewChanges viewChanges;

private:
    // The flagged changes, taken out of viewChanges (whose flags are cleared).
    ViewChanges TakeChanges();
    // Window thread: applies the flagged values of changes in field order.
    void ApplyViewChanges(ViewChanges& changes);
    void HandOver();

    std::mutex FChangesMutex;
    std::mutex FPublishMutex;
};
