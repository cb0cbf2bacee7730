#include "Units/engine/report/RunReport.h"

#include "Platform/Thread.h"

#include <utility>

RunReport::RunReport(const DownloadSettings& settings, TaskbarProgress* const* taskbar)
    : settings(settings), taskbar(taskbar)
{
}

String RunReport::Str(int32_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= settings.strings.size())
        return String();
    return settings.strings[static_cast<size_t>(id)];
}

void RunReport::SetStatus(int32_t id)
{
    viewChanges.statusId.Set(id);
    viewChanges.statusText.Set(Str(id));
}

ViewChanges RunReport::TakeChanges()
{
    std::lock_guard lock(FChangesMutex);
    // Only the flagged values are ever applied: the others need not stay.
    return std::exchange(viewChanges, ViewChanges{});
}

void RunReport::HandOver()
{
    ViewChanges changes = TakeChanges();
    TThread::Synchronize([this, &changes] { ApplyViewChanges(changes); });
}

void RunReport::Publish()
{
    std::lock_guard publishing(FPublishMutex);
    HandOver();
}

void RunReport::TryPublish()
{
    std::unique_lock publishing(FPublishMutex, std::try_to_lock);
    if (publishing.owns_lock())
        HandOver();
}

void RunReport::ApplyViewChanges(ViewChanges& v)
{
    const RunViews& s = settings.views;
    v.filePosition.Take(s.fileBar, [&](int64_t p) { s.fileBar->SetPosition(p); });
    v.fileMax.Take(s.fileBar, [&](int64_t m) { s.fileBar->SetMax(m); });
    v.totalPosition.Take(s.totalBar, [&](int64_t p) {
        s.totalBar->SetPosition(p);
        if (HasTaskbar())
            (*taskbar)->SetProgressValue(s.totalBar->Position(), s.totalBar->Max());
    });
    v.totalMax.Take(s.totalBar, [&](int64_t m) { s.totalBar->SetMax(m); });
    v.statusId.Take(s.statusLabel, [&](int32_t id) { s.statusLabel->SetTag(id); });
    v.statusText.Take(s.statusLabel, [&](const String& t) { s.statusLabel->SetCaption(t); });
    v.downloadText.Take(s.downloadLabel, [&](const String& t) { s.downloadLabel->SetCaption(t); });
    v.speedText.Take(s.speedLabel, [&](const String& t) { s.speedLabel->SetCaption(t); });
}

void RunReport::PublishButtonState()
{
    TThread::Synchronize([this] { ApplyButtonState(); });
}

void RunReport::ApplyButtonState()
{
    for (ButtonView* button : {settings.views.startButton, settings.views.fullCheckButton, settings.views.softCheckButton})
        if (button)
            button->SetEnabled(buttonsEnabled);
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
    int64_t max = 0;
    TThread::Synchronize([&] {
        if (settings.views.totalBar)
            max = settings.views.totalBar->Max();
    });
    return max;
}

void RunReport::ShowNews(const NewsPage& page)
{
    TThread::Synchronize([this, &page] {
        if (settings.views.newsView)
            settings.views.newsView->ShowNews(page);
    });
}
