#include "Units/window/MainWnd.h"

#include "Platform/qt/DesktopNotice.h"
#include "Units/engine/texts/PlayerMessages.h"

#include <QGuiApplication>

// A player who turned to something else while the files came hears of the end on the
// desktop: the game is up to date, or the status the run failed with. Clicking the notice
// brings the window back. A run that was stopped or handed over has no end to tell, one whose
// end the player answered in a box has been told, and one whose window is in front is told
// there: the window is not minimised and the application holds the focus, in either window
// or in a box of its own.
void TMainForm::RunEnded(RunOutcome outcome, bool answered)
{
    if (outcome == RunOutcome::Stopped || outcome == RunOutcome::HandedOver || outcome == RunOutcome::Running)
        return;
    // After every run the keyboard starts at START again: Enter plays.
    if (StartBtn->Enabled())
        StartBtn->setFocus(Qt::OtherFocusReason);
    if (answered)
        return;
    const bool active = (MainForm && MainForm->isActiveWindow()) || (MainFormFG && MainFormFG->isActiveWindow())
                        || QGuiApplication::applicationState() == Qt::ApplicationActive;
    const bool minimised = MainForm && MainForm->isMinimized();
    if (active && !minimised)
        return;
    if (!FNotice)
        FNotice = std::make_unique<DesktopNotice>(BringToFront);
    const bool updated = outcome == RunOutcome::UpToDate || outcome == RunOutcome::MayStart;
    const QString caption = QString::fromStdU16String(MsgCaption);
    FNotice->Show(caption, caption, QString::fromStdU16String(updated ? Str(MsgNoticeUpToDate) : lblStatus->Caption()));
}
