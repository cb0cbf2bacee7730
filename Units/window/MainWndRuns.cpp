#include "Units/window/MainWnd.h"

#include "Units/engine/run/Settings.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/window/MainWndViews.h"

void TMainForm::DisableRunButtons()
{
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    SoftCheckBtn->SetEnabled(false);
}

void TMainForm::StartRun(bool backup, bool fullCheck, int32_t entrySet)
{
    // A window whose creation stopped early has no views for a run to work on.
    if (!FViews)
        return;
    DownloadSettings settings;
    settings.address = AppSettings.serverUrl;
    settings.gameExecutable = AppSettings.gamePath;
    settings.backup = backup;
    settings.fullCheck = fullCheck;
    settings.entrySet = entrySet;
    settings.views = RunViewsOf(*FViews);
    settings.views.newsView = &FViews->newsView;
    settings.views.endView = &FViews->endView;
    settings.strings = LangStrings;
    settings.trustedKey = AppSettings.trustedKey;
    settings.trustedProduct = AppSettings.trustedProduct;
    settings.channel = AppSettings.channel;
    settings.rateLimit = RunRateLimit;
    settings.schedule = RunSchedule;
    // The player who presses a check asked for its download; the start-up run asks first.
    settings.metered = !fullCheck && AskWhenMetered ? MeteredPolicy::Ask : MeteredPolicy::Download;
    settings.meteredConnection = MeteredConnection;
    settings.stageOnMetered = !AskWhenMetered;
    settings.caption = ProductCaption(AppSettings.shortcutName);
    settings.transferOptions.retryFor = AppSettings.retryFor;
    // The start-up run must not keep START grey for long while the server is down.
    if (!fullCheck)
        settings.transferOptions.listRideOut = AppSettings.startUpRideOut;

    auto run = std::make_unique<TDownloaderThread>(settings, &TaskbarList, &AppSettings.lastTimestamp);
    // The previous run goes only now; its destruction waits for it should it still work.
    Downloader = std::move(run);
    Downloader->Start();
}

void TMainForm::FullCheckBtnClick()
{
    DisableRunButtons();
    StartRun(false, true, CriticalEntries);
}

void TMainForm::SoftCheckBtnClick()
{
    DisableRunButtons();
    StartRun(false, true, OtherEntries);
}
