/*
 * Carries what a run's threads want shown over to the window thread. Changes gather in FPending
 * under its mutex; a hand-over takes them out in one locked step and applies them through
 * ApplyViewChanges. Publish and TryPublish wait for that, QueuePublish does not, so its closure
 * shares ownership of FPending instead of using the report. Buttons, label visibility and the
 * taskbar state bypass FPending. The run's first problem is kept apart, under its own mutex, until
 * TakeProblem empties it.
 */
#include "Units/engine/report/RunReport.h"

#include "Platform/Dialogs.h"
#include "Platform/Thread.h"
#include "Units/engine/texts/FillText.h"
#include "Units/engine/texts/PlayerMessages.h"

#include <memory>
#include <utility>

RunReport::RunReport(const DownloadSettings& settings, TaskbarProgress* const* taskbar)
    : settings(settings), taskbar(taskbar)
{
}

String RunReport::Str(int32_t id) const
{
    // With 10 strings, ids 0 to 9 are found; -1 and 10 both give an empty string.
    if (id < 0 || static_cast<size_t>(id) >= settings.strings.size())
        return String();
    return settings.strings[static_cast<size_t>(id)];
}

String RunReport::Caption() const
{
    return settings.caption.empty() ? String(MsgCaption) : settings.caption;
}

void RunReport::Tell(const BoxText& box)
{
    MessageBox(box.text, box.caption, box.icon);
}

void RunReport::SetProblem(int32_t what, std::initializer_list<String> values, int32_t advice, String details)
{
    // Only these two advices have a command-line variant; any other id passes unchanged.
    if (settings.commandLine && advice == MsgAdviceConnection)
        advice = MsgAdviceConnectionRunAgain;
    else if (settings.commandLine && advice == MsgAdviceFiles)
        advice = MsgAdviceFilesRunAgain;
    RunProblem problem{FillText(Str(what), values) + u"\n" + Str(advice), std::move(details)};
    std::lock_guard lock(FProblemMutex);
    // A later problem is dropped while one is kept, so the box tells the first cause.
    if (!FProblem)
        FProblem = std::move(problem);
}

std::optional<RunProblem> RunReport::TakeProblem()
{
    std::lock_guard lock(FProblemMutex);
    // Leaves the slot empty, so that the next attempt's first problem can be kept.
    return std::exchange(FProblem, std::nullopt);
}

void RunReport::SetStatus(int32_t id)
{
    // Id and text change under one lock, so no hand-over can carry one without the other.
    Change([&](ViewChanges& v) { v.SetStatus(id, Str(id)); });
}

ViewChanges RunReport::TakeChanges(Pending& pending, const std::lock_guard<std::mutex>&)
{
    // Only the flagged values are ever applied: the others need not stay, but for the status
    // a countdown puts back.
    ViewChanges taken = std::exchange(pending.changes, ViewChanges{});
    // Without this, RestoreStatus after a hand-over would put back id 0 and an empty text.
    pending.changes.shown = taken.shown;
    return taken;
}

void RunReport::HandOver()
{
    ViewChanges changes;
    {
        // The lock must end before Synchronize: a queued hand-over running on the window thread
        // takes this mutex too, and both threads would wait for each other.
        std::lock_guard lock(FPending->mutex);
        changes = TakeChanges(*FPending, lock);
    }
    TThread::Synchronize([this, &changes] { ApplyViewChanges(settings.views, taskbar, changes); });
}

void RunReport::Publish()
{
    // Held until the views are updated, so that waiting hand-overs apply in the order they took
    // their changes.
    std::lock_guard publishing(FPublishMutex);
    HandOver();
}

void RunReport::TryPublish()
{
    std::unique_lock publishing(FPublishMutex, std::try_to_lock);
    if (publishing.owns_lock())
        HandOver();
}

void RunReport::QueuePublish()
{
    {
        std::lock_guard lock(FPending->mutex);
        // The hand-over already queued takes its changes only when it runs, so it will carry these
        // too.
        if (std::exchange(FPending->queued, true))
            return;
    }
    // The views and the taskbar slot belong to the window, which outlives every run.
    TThread::Queue([pending = FPending, views = settings.views, taskbar = taskbar] {
        ViewChanges changes;
        {
            std::lock_guard lock(pending->mutex);
            // Cleared under the same lock as the taking: a change made later finds false and
            // queues its own hand-over.
            pending->queued = false;
            changes = TakeChanges(*pending, lock);
        }
        ApplyViewChanges(views, taskbar, changes);
    });
}

void RunReport::ApplyViewChanges(const RunViews& s, TaskbarProgress* const* taskbar, ViewChanges& v)
{
    v.filePosition.Take(s.fileBar, [&](int64_t p) { s.fileBar->SetPosition(p); });
    v.fileMax.Take(s.fileBar, [&](int64_t m) { s.fileBar->SetMax(m); });
    v.totalPosition.Take(s.totalBar, [&](int64_t p) {
        s.totalBar->SetPosition(p);
        if (taskbar && *taskbar)
            (*taskbar)->SetProgressValue(s.totalBar->Position(), s.totalBar->Max());
    });
    // Comes after totalPosition, so when both are flagged the bar ends at this one.
    v.checkPosition.Take(s.totalBar, [&](int64_t p) { s.totalBar->SetPosition(p); });
    v.totalMax.Take(s.totalBar, [&](int64_t m) { s.totalBar->SetMax(m); });
    v.statusId.Take(s.statusLabel, [&](int32_t id) { s.statusLabel->SetTag(id); });
    v.statusText.Take(s.statusLabel, [&](const String& t) { s.statusLabel->SetCaption(t); });
    v.downloadText.Take(s.downloadLabel, [&](const String& t) { s.downloadLabel->SetCaption(t); });
    v.speedText.Take(s.speedLabel, [&](const String& t) { s.speedLabel->SetCaption(t); });
}

void RunReport::PublishButtonState(bool enabled)
{
    TThread::Synchronize([this, enabled] {
        for (ButtonView* button : {settings.views.startButton, settings.views.fullCheckButton, settings.views.softCheckButton})
            if (button)
                button->SetEnabled(enabled);
    });
}

void RunReport::ShowDetails(bool visible)
{
    TThread::Synchronize([this, visible] {
        if (settings.views.downloadLabel)
            settings.views.downloadLabel->SetVisible(visible);
        if (settings.views.speedLabel)
            settings.views.speedLabel->SetVisible(visible);
    });
}

void RunReport::SetTaskbarState(TaskbarProgressState state)
{
    TThread::Synchronize([this, state] {
        if (HasTaskbar())
            (*taskbar)->SetProgressState(state);
    });
}

int64_t RunReport::TotalBarMax()
{
    // Stays 0 without a total bar; Synchronize returns only after the window thread has written
    // it.
    int64_t max = 0;
    TThread::Synchronize([&] {
        if (settings.views.totalBar)
            max = settings.views.totalBar->Max();
    });
    return max;
}

void RunReport::QueueEnd(RunOutcome outcome, bool answered)
{
    if (EndView* const view = settings.views.endView)
        TThread::Queue([view, outcome, answered] { view->RunEnded(outcome, answered); });
}

// The page moves into shared storage, so copies of the queued call share its pictures.
void RunReport::QueueNews(NewsPage page)
{
    NewsView* const view = settings.views.newsView;
    if (!view)
        return;
    // What travels is the call's own: the report may be gone when it runs.
    TThread::Queue([view, page = std::make_shared<const NewsPage>(std::move(page))] { view->ShowNews(*page); });
}
