#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/ExitProcess.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"
#include "Platform/Thread.h"
#include "Platform/qt/Compositor.h"
#include "Platform/qt/LauncherEntry.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/selfupdate/SelfTrial.h"
#include "Units/window/MainWndFonts.h"
#include "Units/window/MainWndPlacement.h"
#include "Units/window/MainWndViews.h"
#include "Units/window/Misc.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;

namespace {

// The window manager iconified the controls together with their owner, and the toolkit
// remembers them as minimised until they are shown again: shown as they were, they would
// be mapped asking to be iconic, and the manager would iconify their owner with them at
// once (openbox iconifies a transient's whole chain). They come back as a normal window.
void ShowForeground()
{
    if (MainFormFG)
        MainFormFG->showNormal();
}

} // namespace

std::unique_ptr<TMainForm> CreateForm(TMainForm*& reference)
{
    TMainForm* const owner = MainForm;
    auto form = std::make_unique<TMainForm>();
    reference = form.get();
    try {
        form->FormCreate();
    } catch (const std::exception& error) {
        ShowException(error);
    }
    if (owner && owner != form.get()) {
        // Above its owner and off the taskbar: a utility window with the owner as its
        // transient parent.
        form->setWindowFlag(Qt::Tool);
        form->winId();
        form->windowHandle()->setTransientParent(owner->windowHandle());
    }
    // A screen narrower than the skin (800 x 600) still shows every control.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form->move(FormPlace(form->size(), ControlsArea, screen->availableGeometry()));
    form->show();
    // The player just started the program: the keyboard goes to the controls.
    if (owner && owner != form.get())
        form->activateWindow();
    return form;
}

void BringToFront()
{
    if (MainForm) {
        if (MainForm->isMinimized())
            MainForm->showNormal();
        MainForm->raise();
    }
    if (MainForm && MainFormFG)
        MainForm->FollowRestored(true);
}

void TMainForm::FormCreate()
{
    if (this == MainForm)
        CreateMainForm();
    else
        CreateMainFormFG();
}

void TMainForm::CreateMainForm()
{
    PresentedBoxes boxes;
    if (!LoadSettings(boxes)) {
        TerminateApplication();
        ExitProcess(1);
    }
    if (!AppSettings.skipShortcut) {
        // A new updater on trial names the file it becomes once healthy.
        const std::string exe = FinalExeName();
        CreateDesktopIcon(Utf8ToUtf16(exe), AppSettings.shortcutName, Utf8ToUtf16(ExtractFilePath(exe)),
                          u"Play Tervala");
    }
    BuildSkinWindow();
}

void TMainForm::CreateMainFormFG()
{
    LoadInstallationSettings();
    try {
        Pack.Load(ResourceKey::Raw(1));
        RegisterFonts();
        // Language 0, unless the installation's updater.ini names another.
        LanguageBase = FStartLanguage;
        ApplyLanguage(String());
        ShapeForeground();
        CreateTaskbar();
    } catch (...) {
        // Creation stops here, before any run exists: no button may offer one.
        DisableRunButtons();
        throw;
    }
    DisableRunButtons();
    BuildHitMask();
    CreateNews();
    FViews = std::make_unique<WindowViews>(WindowViews{.statusLabel = WindowLabelView(*lblStatus),
                                                         .downloadLabel = WindowLabelView(*downloadStatus),
                                                         .speedLabel = WindowLabelView(*speedStatus),
                                                         .fileBar = WindowProgressBarView(*file_progress),
                                                         .totalBar = WindowProgressBarView(*total_progress),
                                                         .startButton = WindowButtonView(*StartBtn),
                                                         .fullCheckButton = WindowButtonView(*FullCheckBtn),
                                                         .softCheckButton = WindowButtonView(*SoftCheckBtn),
                                                         .newsView = WindowNewsView(*this),
                                                         .endView = WindowEndView(*this)});
    StartRun(AppSettings.makeBackup, false, CriticalEntries);
}

// The dock matches the launcher entry by the desktop file it was started from: the
// shortcut's, or one named after the program.
void TMainForm::CreateTaskbar()
{
    const String shortcut = AppSettings.skipShortcut ? String() : AppSettings.shortcutName;
    const std::string desktopName = shortcut.empty() ? ExtractFileName(FinalExeName()) : Utf16ToUtf8(shortcut);
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktopName));
    FLauncherEntry = LauncherEntry::Connect(desktopName + ".desktop");
    if (!FLauncherEntry)
        return;
    FTaskbar = std::make_unique<LauncherProgress>(*FLauncherEntry);
    TaskbarList = FTaskbar.get();
    TaskbarList->SetProgressState(TBPF_NOPROGRESS);
}

TMainForm::~TMainForm()
{
    // The run works on this window's views: it stops, and is waited for, first; what it
    // handed over without waiting (its news page, a checker's position) runs while the
    // views still exist.
    Downloader.reset();
    CheckSynchronize();
    FViews.reset();
    TaskbarList = nullptr;
    FTaskbar.reset();
    FLauncherEntry.reset();
    if (MainForm == this)
        MainForm = nullptr;
    if (MainFormFG == this)
        MainFormFG = nullptr;
}

// The skin has no control to type into: a key pressed while the window manager gives it the
// keyboard (the player clicked the skin) goes to the controls, which take the keyboard.
void TMainForm::keyPressEvent(QKeyEvent* event)
{
    if (this != MainForm || !MainFormFG || !MainFormFG->isVisible()) {
        QWidget::keyPressEvent(event);
        return;
    }
    MainFormFG->activateWindow();
    QWidget* target = MainFormFG->focusWidget() ? MainFormFG->focusWidget() : MainFormFG;
    QKeyEvent forwarded(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(), event->count());
    QCoreApplication::sendEvent(target, &forwarded);
}

// Closing either window (the window manager's close, Alt+F4, the taskbar) ends the
// program: the skin alone, or the controls alone, would be a window the player cannot use.
void TMainForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

// The foreground window has no taskbar entry of its own: it goes and comes back with the
// skin window. It goes only once the skin window is really iconified: asking is not enough,
// and a skin left alone on screen would have no controls.
void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || this != MainForm || !MainFormFG)
        return;
    if (isMinimized())
        FollowIconified();
    else if (MainFormFG->isHidden())
        FollowRestored(false);
}


// The window manager iconifies a little after it was asked: look again for a while.
void TMainForm::FollowIconified()
{
    constexpr int Looks = 40;
    constexpr int Interval = 50;
    if (!MainFormFG || !isMinimized())
        return;
    if (Iconified(*this)) {
        MainFormFG->hide();
        return;
    }
    if (FIconifyLooks++ < Looks)
        QTimer::singleShot(Interval, this, [this] { FollowIconified(); });
    else
        FIconifyLooks = 0;
}

// Shown while the manager still has the skin iconic, the controls would be mapped beside an
// empty screen and placed by the manager's own rule (openbox's puts them in the top left
// corner), and the skin would follow them there. So they wait until the skin is back, then
// come in its place; a busy machine's manager may take seconds for that.
void TMainForm::FollowRestored(bool activate)
{
    constexpr int Looks = 100;
    constexpr int Interval = 50;
    if (!MainFormFG || isMinimized())
        return;
    if (Iconified(*this) && FRestoreLooks++ < Looks) {
        QTimer::singleShot(Interval, this, [this, activate] { FollowRestored(activate); });
        return;
    }
    FRestoreLooks = 0;
    if (MainFormFG->isHidden()) {
        MainFormFG->move(pos());
        ShowForeground();
    }
    MainFormFG->raise();
    if (activate)
        MainFormFG->activateWindow();
}
