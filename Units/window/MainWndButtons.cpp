#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/ExitProcess.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"
#include "Platform/Thread.h"
#include "Platform/qt/Compositor.h"
#include "Platform/qt/Shell.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/texts/PlayerMessages.h"

void TMainForm::CloseBtnClick()
{
    // A running update is cut off where it stands. A transfer notices the stop request
    // within about a second and removes the file it was writing; verification has nothing
    // to leave behind, so the wait is short either way.
    if (Downloader) {
        Downloader->Terminate();
        QElapsedTimer waited;
        waited.start();
        while (!Downloader->Finished() && waited.elapsed() < 2000)
            CheckSynchronize(50);
    }
    ExitProcess(0);
}

// Without a window manager nobody would iconify the window, nor bring it back.
void TMainForm::MinBtnClick()
{
    if (MainForm && WindowManagerRunning()) {
        MainForm->FIconifyLooks = 0;
        MainForm->showMinimized();
    }
}

// The studio's website (packwright --website). With no browser to open it, the address is
// shown so that the player can copy it.
void TMainForm::WebsiteBtnClick()
{
    const String address = AppSettings.website;
    OpenAddress(address, this, [this, address] {
        MessageBox(FormatStr(Str(MsgWebsiteFailed), address), MsgCaption, MsgIcon::Information);
    });
}

// These buttons have no address in this build: they open nothing.
void TMainForm::ForumBtnClick()
{
    OpenAddress(String());
}

void TMainForm::FbBtnClick()
{
    OpenAddress(String());
}

void TMainForm::CpBtnClick()
{
    OpenAddress(String());
}

void TMainForm::LbBtnClick()
{
    OpenAddress(String());
}

// The game is the updater's folder followed by gamePath; it keeps the updater's working
// folder. The updater closes only once the game runs: a game that is not there or does not
// start is the player's to hear about, with the updater still there to repair it.
void TMainForm::StartBtnClick()
{
    const std::string game = ExtractFilePath(ExeName()) + FsPath(AppSettings.gamePath);
    if (!FileExists(game)) {
        MessageBox(Str(MsgGameNotInstalled), MsgCaption, MsgIcon::Information);
        return;
    }
    String reason;
    if (!StartProgram(game, &reason)) {
        MessageBox(FormatStr(Str(MsgGameNotStarted), reason), MsgCaption, MsgIcon::Error);
        return;
    }
    if (MainForm)
        MainForm->close();
}
