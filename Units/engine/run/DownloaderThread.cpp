#include "Units/engine/run/DownloaderThread.h"

#include "Platform/Assert.h"
#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/ExitProcess.h"
#include "Platform/FolderHandles.h"
#include "Units/engine/check/CheckFiles.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/ManifestSlices.h"
#include "Units/engine/news/DownloaderThreadNews.h"
#include "Units/engine/run/DownloaderThreadInstall.h"
#include "Units/engine/run/DownloaderThreadManifest.h"
#include "Units/engine/run/DownloaderThreadRelease.h"
#include "Units/engine/run/DownloaderThreadSpace.h"
#include "Units/engine/selfupdate/DownloaderThreadSelfUpdate.h"
#include "Units/engine/selfupdate/SelfTrial.h"
#include "Units/engine/selfupdate/SelfUpdateTexts.h"
#include "Units/engine/texts/MessageTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/DownloadOrder.h"
#include "Units/engine/transfer/Transfer.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

TDownloaderThread::TDownloaderThread(const DownloadSettings& settings, TaskbarProgress* const* taskbar, int64_t* storedTime)
    : settings(settings), storedTime(storedTime), taskbar(taskbar), report(this->settings, taskbar)
{
    if (settings.address.empty() || settings.address.back() != u'/') {
        MessageBox(MsgTextAddressNoSlash, MsgTextError, MsgIcon::Error);
        ExitProcess(1);
    }
    ENGINE_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
}

TDownloaderThread::~TDownloaderThread()
{
    TerminateAndWait();
    curl_global_cleanup();
}

void TDownloaderThread::Execute()
{
    // The run's boundary: whatever ends it, the front ends learn how. A run that ended
    // (failed or not) leaves full bars and the buttons enabled; one aborted by an error
    // leaves the views as they were and the buttons disabled until the updater is started
    // again, as does one the window stopped because it is going away. A run that failed for
    // a cause no message box told ends with one box, and Try again runs it again.
    RunOutcome outcome = RunOutcome::Aborted;
    do {
        outcome = RunOnce();
    } while (outcome == RunOutcome::Failed && !Terminated() && TryAgain());
    if (outcome != RunOutcome::Stopped && outcome != RunOutcome::HandedOver && outcome != RunOutcome::Aborted)
        FinalViewUpdate();
    report.SetOutcome(outcome);
    report.QueueEnd(outcome);
}

RunOutcome TDownloaderThread::RunOnce()
{
    try {
        return Run();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(u"Unexpected error");
    }
    return RunOutcome::Aborted;
}

bool TDownloaderThread::TryAgain()
{
    const std::optional<RunProblem> problem = report.TakeProblem();
    if (!problem)
        return false;
    Question question;
    question.text = problem->text;
    question.details = problem->details;
    question.caption = report.Caption();
    question.icon = MsgIcon::Error;
    question.buttons = {report.Str(MsgTryAgain), report.Str(MsgClose)};
    return AskQuestion(question) == 0;
}

RunOutcome TDownloaderThread::Run()
{
    Transfer transfer(report, settings, [this] { return Terminated(); });
    // Nothing of an earlier attempt of this run is told again.
    report.TakeProblem();
    // A self-update cut short is finished or undone before anything else; a new updater
    // that could not start was replaced by this one, and the player hears of it once.
    if (SettleSelfTrial())
        MessageBox(report.Str(MsgPreviousUpdaterBack), report.Caption(), MsgIcon::Warning);
    if (!transfer.Handle()) {
        report.SetStatus(MsgCouldNotUpdate);
        report.Publish();
        return RunOutcome::Failed;
    }
    report.ShowDetails(true);
    report.PublishButtonState(false);

    report.SetStatus(MsgDownloadingList);
    report.Publish();
    // The window is up (the status above went through its thread) and the first request
    // is being made: a new updater on trial has shown that it runs.
    MarkSelfTrialHealthy();

    if (!RequestManifest(transfer)) {
        // A list that cannot be fetched is a connection's failure; one refused by a box of
        // its own (too large) has no cause left to tell.
        if (!transfer.failure.reason.empty())
            report.SetProblem(MsgListFailed, {transfer.failure.reason}, MsgAdviceConnection, transfer.failure.details);
        report.SetStatus(MsgCouldNotUpdate);
        report.Publish();
        return RunOutcome::Failed;
    }
    report.Change([](ViewChanges& v) {
        v.ClearStatusText();
        v.speedText.Set(String());
    });
    report.ShowDetails(false);
    report.Publish();
    if (settings.views.newsView) {
        // The player reads the page while the files come: it is handed over at once, and
        // without waiting. Its bounds keep its layout short; the run never waits for it.
        if (std::optional<NewsPage> page = FetchNews(transfer))
            report.QueueNews(std::move(*page));
        if (Terminated())
            return RunOutcome::Stopped;
    }
    return Update(transfer);
}

RunOutcome TDownloaderThread::Update(Transfer& transfer)
{
    if (!AcceptListSignature(report, settings, transfer.manifestBody))
        return RunOutcome::Failed;
    ManifestSlices manifest(transfer.manifestBody);
    pugi::xml_node element = manifest.Head().document_element().first_child();
    const int64_t manifestTime = ParseTimestamp(element.attribute("timestamp").value());
    if (!AcceptReleaseProduct(report, settings, element)
        || !AcceptReleaseTime(report, settings, element, manifestTime, *storedTime))
        return RunOutcome::Failed;
    element = element.next_sibling();
    if (std::strcmp(element.name(), "self") == 0) {
        if (!AcceptSelfEntry(report, settings, element))
            return RunOutcome::Failed;
        switch (CheckSelfUpdate(transfer, element)) {
        case SelfCheck::HandedOver:
            return RunOutcome::HandedOver;
        case SelfCheck::Failed:
            return RunOutcome::Failed;
        case SelfCheck::Refused:
            FSelfRefused = true;
            element = element.next_sibling();
            break;
        case SelfCheck::UpToDate:
            element = element.next_sibling();
            break;
        }
    }
    std::vector<File> list = manifest.TakeEntries(element, settings.entrySet);
    // From here on the list is all the run needs of the manifest: its text and tree go, so
    // that what the run holds grows with the entries only once.
    manifest.Reset();
    std::string().swap(transfer.manifestBody);
    if (!AcceptEntries(report, settings, list))
        return RunOutcome::Failed;

    const bool hashAll = settings.fullCheck || ManifestIsNewer(manifestTime, *storedTime);
    if (hashAll && settings.backup)
        ClearBackupFolder();
    // A stop request reaches a run only while its window is being destroyed: leave the
    // views alone and end.
    if (Terminated())
        return RunOutcome::Stopped;
    // The installation's folders, each opened once for the check and the transfers: every
    // entry is read and written through them, none through a symbolic link.
    FolderHandles installation;
    totalBytes = CheckFiles(report, list, hashAll, installation);
    if (Terminated())
        return RunOutcome::Stopped;

    PutLargeFilesFirst(list);
    const bool upToDate = list.empty();
    // An installation that is up to date writes nothing, however full its disk.
    if (!upToDate && !EnoughDiskSpace(report, list, installation))
        return RunOutcome::Failed;
    const bool complete = DownloadFiles(transfer, list, totalBytes, installation);
    if (Terminated())
        return RunOutcome::Stopped;
    if (!complete)
        return RunOutcome::Failed;
    if (ManifestIsNewer(manifestTime, *storedTime))
        RecordManifestTime(settings, *storedTime, manifestTime);
    RaiseRollbackFloor(settings, manifestTime);
    return upToDate ? RunOutcome::UpToDate : RunOutcome::MayStart;
}

void TDownloaderThread::FinalViewUpdate()
{
    report.ShowDetails(false);
    report.Change([](ViewChanges& v) {
        v.fileMax.Set(1);
        v.filePosition.Set(1);
        v.totalMax.Set(1);
        v.totalPosition.Set(1);
        v.downloadText.Set(String());
        v.speedText.Set(String());
    });
    report.Publish();
    if (report.HasTaskbar())
        report.SetTaskbarState(TBPF_NOPROGRESS);
    report.PublishButtonState(true);
}
