#include "Units/engine/run/DownloaderThread.h"

#include "Platform/Assert.h"
#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/ExitProcess.h"
#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/check/CheckFiles.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/ManifestSlices.h"
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/manifest/Rollout.h"
#include "Units/engine/news/DownloaderThreadNews.h"
#include "Units/engine/run/DownloaderThreadInstall.h"
#include "Units/engine/run/DownloaderThreadLive.h"
#include "Units/engine/run/DownloaderThreadManifest.h"
#include "Units/engine/run/DownloaderThreadRelease.h"
#include "Units/engine/run/DownloaderThreadSpace.h"
#include "Units/engine/run/StagingArea.h"
#include "Units/engine/selfupdate/DownloaderThreadSelfUpdate.h"
#include "Units/engine/selfupdate/SelfTrial.h"
#include "Units/engine/selfupdate/SelfUpdateTexts.h"
#include "Units/engine/texts/MessageTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/BundleRequest.h"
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
        report.Tell({MsgTextAddressNoSlash, MsgTextError, MsgIcon::Error});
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
    // a cause no message box told ends with one box, and Try again runs it again; the box
    // asks with the run's end already shown, so that Close leaves a window whose START works.
    RunOutcome outcome = RunOutcome::Aborted;
    for (;;) {
        FEndAnswered = false;
        outcome = RunOnce();
        if (outcome == RunOutcome::Stopped || outcome == RunOutcome::HandedOver || outcome == RunOutcome::Aborted)
            break;
        FinalViewUpdate();
        if (outcome != RunOutcome::Failed || Terminated() || !TryAgain())
            break;
    }
    report.SetOutcome(outcome);
    report.QueueEnd(outcome, FEndAnswered);
    // The game is playable meanwhile: the buttons are enabled, and START ends the staging
    // with the run (what came stays for the next one).
    if ((outcome == RunOutcome::UpToDate || outcome == RunOutcome::MayStart) && FNext && !Terminated() && MayStageNow(settings))
        StageNextRelease();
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
    // The end is told as the box comes, to a player who is not in front of the window; once
    // the box is answered, they have seen it.
    report.QueueEnd(RunOutcome::Failed, false);
    FEndAnswered = true;
    return AskQuestion(question) == 0;
}

RunOutcome TDownloaderThread::Run()
{
    // The channel is read again for every attempt: the player may have entered a code.
    FLivePath = LiveStatePath(ExtractFilePath(ExeName()));
    FLive = ReadLiveState(FLivePath);
    FRelease = settings;
    FRelease.channel = EffectiveChannel(FLive, settings.channel);
    FRelease.address = settings.address + Utf8ToUtf16(ChannelFolder(FRelease.channel));
    // The hours of waiting stop the transfers as the run's end would (their files are kept
    // whole or not at all).
    Transfer transfer(report, FRelease, [this] { return Terminated() || FSchedule.Waiting(); });
    // Nothing of an earlier attempt of this run is told again.
    report.TakeProblem();
    FSchedule.Disarm();
    // A self-update cut short is finished or undone before anything else; a new updater
    // that could not start was replaced by this one, and the player hears of it once.
    if (SettleSelfTrial())
        report.Tell({report.Str(MsgPreviousUpdaterBack), report.Caption(), MsgIcon::Warning});
    // A switch to a next release that was cut short is finished first, online or not.
    {
        FolderHandles installation;
        FinishInterruptedSwitch(installation);
    }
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

    if (!RequestChannelList(transfer)) {
        if (Terminated())
            return RunOutcome::Stopped;
        // A list that cannot be fetched is a connection's failure; one refused by a box of
        // its own (too large) has no cause left to tell.
        if (!transfer.Failure().reason.empty())
            report.SetProblem(MsgListFailed, {transfer.Failure().reason}, MsgAdviceConnection, transfer.Failure().details);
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

bool TDownloaderThread::RequestChannelList(Transfer& transfer)
{
    const bool listed = RequestManifest(transfer);
    if (listed || !FLive.codePending || !NoListThere(transfer))
        return listed;
    report.Tell({report.Str(MsgWrongBetaCode), report.Caption(), MsgIcon::Warning});
    FLive.codeChannel.clear();
    FLive.codePending = false;
    WriteLiveState(FLivePath, FLive);
    FRelease.channel = settings.channel;
    FRelease.address = settings.address + Utf8ToUtf16(ChannelFolder(FRelease.channel));
    return RequestManifest(transfer);
}

void TDownloaderThread::RecordLiveRelease(const std::optional<Sha256Digest>& candidate)
{
    LiveState installed = FLive;
    // An installation that never left the default channel needs no record of it.
    if (installed.installedChannel || !FRelease.channel.empty())
        installed.installedChannel = FRelease.channel;
    if (candidate)
        installed.candidates[FRelease.channel] = *candidate;
    else
        installed.candidates.erase(FRelease.channel);
    installed.codePending = false;
    if (installed != FLive)
        WriteLiveState(FLivePath, installed);
    FLive = installed;
}

RunOutcome TDownloaderThread::Update(Transfer& transfer)
{
    DiscardUnbelievableStoredTime(FRelease, *storedTime, transfer.ServerDate());
    // On another channel than the installed release's (a code entered or left, another
    // channel given by packwright), data.dat tells of that other channel: only this
    // channel's rollback floor holds, so its release is taken even when it is older (the
    // player's own choice), and every file is checked.
    const bool switching = FLive.installedChannel.value_or(std::string()) != FRelease.channel;
    const int64_t installedTime = switching ? 0 : *storedTime;
    std::string listBody = transfer.TakeManifestBody();
    std::optional<ManifestSlices> manifest;
    pugi::xml_node element;
    int64_t manifestTime = 0;
    const auto open = [&]() {
        if (!AcceptListSignature(report, FRelease, listBody, [this] { return Terminated(); }))
            return false;
        manifest.emplace(listBody, report);
        element = manifest->Head().document_element().first_child();
        manifestTime = ParseTimestamp(element.attribute("timestamp").value());
        return AcceptReleaseProduct(report, FRelease, element);
    };
    if (!open())
        return Terminated() ? RunOutcome::Stopped : RunOutcome::Failed;
    // A followed candidate is the release installed: the list that points to it is only
    // held to its expiry (the floor may already stand at the candidate's time).
    const std::optional<CandidatePointer> candidate = ReadCandidate(element);
    std::optional<Sha256Digest> following;
    if (candidate && FLive.identity.empty()) {
        // Drawn once, when the first candidate asks for it.
        FLive.identity = NewIdentity();
        WriteLiveState(FLivePath, FLive);
    }
    const auto follow = [&](const ReleasePointer& pointer) {
        if (!AcceptReleaseTime(report, FRelease, element, manifestTime, manifestTime, false)
            || !RequestPointedList(report, transfer, pointer))
            return false;
        manifest.reset();
        listBody = transfer.TakeManifestBody();
        FRelease.address += Utf8ToUtf16(pointer.Folder());
        return open();
    };
    if (candidate && FollowsCandidate(FLive, FRelease.channel, *candidate)) {
        if (!follow(*candidate))
            return RunOutcome::Failed;
        following = candidate->sha256;
    }
    // A next release whose time has come by the server's clock is the release installed,
    // from what was staged of it.
    std::optional<NextPointer> next = ReadNext(element);
    if (next && transfer.ServerDate() > 0 && transfer.ServerDate() >= next->live) {
        if (!follow(*next))
            return RunOutcome::Failed;
        next = ReadNext(element);
    }
    if (!AcceptReleaseTime(report, FRelease, element, manifestTime, installedTime, true))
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
    std::vector<File> list = manifest->TakeEntries(element, settings.entrySet);
    // From here on the list is all the run needs of the manifest: its text and tree go, so
    // that what the run holds grows with the entries only once.
    manifest.reset();
    std::string().swap(listBody);
    transfer.TakeManifestBody();
    if (!AcceptEntries(report, settings, list))
        return RunOutcome::Failed;
    FNext.reset();
    FNextInstalled.clear();
    if (next) {
        // What the next release need not stage: the entries it shares with this one.
        for (const File& entry : list)
            FNextInstalled.emplace(entry.path, entry.hash);
    }

    const bool hashAll = settings.fullCheck || switching || ManifestIsNewer(manifestTime, *storedTime);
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
    const size_t differing = list.size();
    totalBytes = MoveStagedEntries(report, list, installation);
    const bool switched = list.size() != differing;

    PutLargeFilesFirst(list);
    PutBundledEntriesNext(list);
    const bool upToDate = list.empty() && !switched;
    // An installation that is up to date writes nothing, however full its disk.
    if (!upToDate && !EnoughDiskSpace(report, list, installation))
        return RunOutcome::Failed;
    if (!upToDate)
        if (const std::optional<RunOutcome> waits = WaitBeforeDownload(report, settings, totalBytes))
            return *waits;
    FSchedule.Arm();
    const bool complete = DownloadFiles(transfer, list, totalBytes, installation);
    if (Terminated())
        return RunOutcome::Stopped;
    if (FSchedule.Waited()) {
        ShowHoursWait(report, FSchedule.WaitsUntil());
        return RunOutcome::Postponed;
    }
    if (!complete)
        return RunOutcome::Failed;
    if (switched && list.empty()) {
        // Nothing was fetched, yet the staged release has replaced the installed one.
        report.SetStatus(MsgMayStart);
        report.Publish();
    }
    if (switching || ManifestIsNewer(manifestTime, *storedTime))
        RecordManifestTime(settings, *storedTime, manifestTime);
    RaiseRollbackFloor(FRelease, manifestTime);
    RecordLiveRelease(following);
    if (next) {
        FNext = next;
        FNextAddress = FRelease.address;
        FNextAfter = manifestTime;
    } else {
        ClearStagingArea();
    }
    return upToDate ? RunOutcome::UpToDate : RunOutcome::MayStart;
}

void TDownloaderThread::EndingViews(const std::function<void(ViewChanges&)>& status)
{
    report.ShowDetails(false);
    report.Change([&](ViewChanges& v) {
        if (status)
            status(v);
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
}

void TDownloaderThread::FinalViewUpdate()
{
    EndingViews(nullptr);
    report.PublishButtonState(true);
}
