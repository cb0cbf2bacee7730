#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/Strings.h"
#include "Units/engine/report/RateLimit.h"
#include "Units/engine/run/LiveState.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/run/UpdaterIni.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/window/SettingsBox.h"

void TMainForm::LoadInstallationSettings()
{
    FolderHandles updater(ExtractFilePath(ExeName()));
    const UpdaterIni ini = ReadUpdaterIni(updater, AppSettings.gamePath);
    RunRateLimit = std::make_shared<RateLimit>(ini.limitRate);
    FStartLanguage = StartLanguage(ini);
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
                                 .cancel = QString::fromStdU16String(Str(MsgCancel))};
    SettingsWindow = new SettingsBox(texts, ini.limitRate, this); // deletes itself when closed
    SettingsWindow->Accepted = [this](int64_t limitRate) { ApplyLimitRate(limitRate); };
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

// The run under way keeps to the new limit at once, and so do the runs to come; the file
// keeps it for the next start. A file that cannot be written leaves the limit applied.
void TMainForm::ApplyLimitRate(int64_t limitRate)
{
    if (!RunRateLimit)
        RunRateLimit = std::make_shared<RateLimit>();
    RunRateLimit->SetRate(limitRate);
    try {
        FolderHandles updater(ExtractFilePath(ExeName()));
        // What else the file says (the start's language) stays.
        UpdaterIni ini = ReadUpdaterIni(updater, AppSettings.gamePath);
        ini.limitRate = limitRate;
        WriteUpdaterIni(updater, AppSettings.gamePath, ini);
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
