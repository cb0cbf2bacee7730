#include "Units/window/MainWnd.h"

#include "Platform/ExitProcess.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Thread.h"
#include "Platform/qt/Shell.h"
#include "Units/engine/Settings.h"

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

void TMainForm::MinBtnClick()
{
    if (MainForm)
        MainForm->showMinimized();
}

void TMainForm::WebsiteBtnClick()
{
    OpenAddress(WebsiteAddress);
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
// folder. Whether it starts or not, the updater closes.
void TMainForm::StartBtnClick()
{
    StartProgram(ExtractFilePath(ExeName()) + FsPath(AppSettings.gamePath));
    if (MainForm)
        MainForm->close();
}
