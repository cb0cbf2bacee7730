#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/LocalClock.h"
#include "Platform/MeteredConnection.h"
#include "Platform/Strings.h"
#include "Units/engine/report/RateLimit.h"
#include "Units/engine/run/LiveState.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/run/UpdaterIni.h"
#include "Units/engine/texts/EveryPlayerMessages.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/window/SettingsBox.h"

void TMainForm::LoadInstallationSettings()
{
    FolderHandles updater(ExtractFilePath(ExeName()));
    const UpdaterIni ini = ReadUpdaterIni(updater, AppSettings.gamePath);
    RunRateLimit = std::make_shared<RateLimit>(ini.limitRate);
    FStartLanguage = StartLanguage(ini);
    RunSchedule = std::make_shared<DownloadSchedule>(ini.hours, ini.limitRate, LocalMinuteOfDay);
    AskWhenMetered = ini.meteredAsk;
    if (!MeteredConnection)
        MeteredConnection = [] { return QueryMeteredConnection() == MeteredState::Yes; };
}

void TMainForm::SettingsBtnClick()
{
    if (SettingsWindow) {
        SettingsWindow->raise();
        SettingsWindow->activateWindow();
        return;
    }
    // What the file says now: another updater of the installation may have changed it.
    FolderHandles updater(ExtractFilePath(ExeName()));
    const UpdaterIni ini = ReadUpdaterIni(updater, AppSettings.gamePath);
    const SettingsBoxTexts texts{.caption = QString::fromStdU16String(Str(MsgSettings)),
                                 .limitLabel = QString::fromStdU16String(Str(MsgSpeedLimit)),
                                 .cancel = QString::fromStdU16String(Str(MsgCancel)),
                                 .metered = QString::fromStdU16String(Str(MsgSettingMetered)),
                                 .hours = QString::fromStdU16String(Str(MsgSettingHours)),
                                 .hoursTo = QString::fromStdU16String(Str(MsgSettingHoursTo)),
                                 .otherHours = QString::fromStdU16String(Str(MsgSettingOtherHours)),
                                 .otherWait = QString::fromStdU16String(Str(MsgSettingOtherWait))};
    SettingsWindow = new SettingsBox(texts, ini, this); // deletes itself when closed
    SettingsWindow->Accepted = [this](const UpdaterIni& accepted) { ApplySettings(accepted); };
    bool inBeta = false;
    try {
        inBeta = !ReadLiveState(LiveStatePath(ExtractFilePath(ExeName()))).codeChannel.empty();
    } catch (const Exception&) {
        // An unreadable state shows no leave button; entering a code tells why it fails.
    }
    SettingsWindow->AddBetaCode(QString::fromStdU16String(Str(MsgBetaCode)), QString::fromStdU16String(Str(MsgLeaveBeta)), inBeta);
    SettingsWindow->BetaCodeChanged = [this](const std::string& code) { ApplyBetaCode(code); };
    SettingsWindow->show();
}

// The run under way keeps to the new limit and hours at once, and so do the runs to come;
// the file keeps them for the next start. A file that cannot be written leaves them applied.
void TMainForm::ApplySettings(const UpdaterIni& ini)
{
    if (!RunRateLimit)
        RunRateLimit = std::make_shared<RateLimit>();
    if (!RunSchedule)
        RunSchedule = std::make_shared<DownloadSchedule>(ini.hours, ini.limitRate, LocalMinuteOfDay);
    RunSchedule->Set(ini.hours, ini.limitRate);
    // The hour's rate: the player's limit, or the other hours' lower one.
    RunRateLimit->SetRate(RunSchedule->Now().rate);
    AskWhenMetered = ini.meteredAsk;
    try {
        FolderHandles updater(ExtractFilePath(ExeName()));
        // What the box does not show (the start's language) stays as the file says.
        UpdaterIni written = ini;
        written.language = ReadUpdaterIni(updater, AppSettings.gamePath).language;
        WriteUpdaterIni(updater, AppSettings.gamePath, written);
    } catch (const Exception& error) {
        MessageBox(FormatStr(Str(MsgSettingsNotSaved), error.Message()), MsgCaption, MsgIcon::Error);
    }
}

void TMainForm::ApplyBetaCode(const std::string& code)
{
    try {
        const std::string path = LiveStatePath(ExtractFilePath(ExeName()));
        LiveState state = ReadLiveState(path);
        EnterBetaCode(state, BetaCodeProduct(AppSettings.trustedProduct, AppSettings.shortcutName), code);
        WriteLiveState(path, state);
    } catch (const Exception& error) {
        MessageBox(FormatStr(Str(MsgSettingsNotSaved), error.Message()), MsgCaption, MsgIcon::Error);
        return;
    }
    // The run tells a wrong code, or installs the channel's release.
    if (!Downloader || Downloader->Finished()) {
        DisableRunButtons();
        StartRun(false, false, CriticalEntries);
    }
}
