#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/ExitProcess.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Platform/qt/LauncherEntry.h"
#include "Units/window/MainWndFonts.h"
#include "Units/window/MainWndViews.h"
#include "Units/window/Misc.h"
#include "Units/engine/Settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;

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
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    form->show();
    return form;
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
    if (!LoadSettings()) {
        TerminateApplication();
        ExitProcess(1);
    }
    if (!AppSettings.skipShortcut) {
        const std::string exe = ExeName();
        CreateDesktopIcon(Utf8ToUtf16(exe), AppSettings.shortcutName, Utf8ToUtf16(ExtractFilePath(exe)),
                          u"Play Tervala");
    }
    BuildSkinWindow();
}

void TMainForm::CreateMainFormFG()
{
    Pack.Load(ResourceKey::Raw(1));
    RegisterFonts();
    ApplyLanguage(String());
    ShapeForeground();
    CreateTaskbar();
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    SoftCheckBtn->SetEnabled(false);
    BuildHitMask();
    FViews = std::make_unique<TWindowViews>(TWindowViews{.statusLabel = TLabelView(*lblStatus),
                                                         .downloadLabel = TLabelView(*downloadStatus),
                                                         .speedLabel = TLabelView(*speedStatus),
                                                         .fileBar = TProgressBarView(*file_progress),
                                                         .totalBar = TProgressBarView(*total_progress),
                                                         .startButton = TButtonView(*StartBtn),
                                                         .fullCheckButton = TButtonView(*FullCheckBtn),
                                                         .softCheckButton = TButtonView(*SoftCheckBtn)});
    StartRun(AppSettings.makeBackup, false, CriticalEntries);
}

// The dock matches the launcher entry by the desktop file it was started from: the
// shortcut's, or one named after the program.
void TMainForm::CreateTaskbar()
{
    const String shortcut = AppSettings.skipShortcut ? String() : AppSettings.shortcutName;
    const std::string desktopName = shortcut.empty() ? ExtractFileName(ExeName()) : Utf16ToUtf8(shortcut);
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktopName));
    FLauncherEntry = LauncherEntry::Connect(desktopName + ".desktop");
    if (!FLauncherEntry)
        return;
    FTaskbar = std::make_unique<TLauncherProgress>(*FLauncherEntry);
    TaskbarList = FTaskbar.get();
    TaskbarList->SetProgressState(TBPF_NOPROGRESS);
}

TMainForm::~TMainForm()
{
    // The run works on this window's views: it stops, and is waited for, first.
    Downloader.reset();
    FViews.reset();
    TaskbarList = nullptr;
    FTaskbar.reset();
    FLauncherEntry.reset();
    if (MainForm == this)
        MainForm = nullptr;
    if (MainFormFG == this)
        MainFormFG = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (this == MainForm)
        QCoreApplication::quit();
}

// The foreground window has no taskbar entry of its own: it goes and comes back with the
// skin window.
void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || this != MainForm || !MainFormFG)
        return;
    if (isMinimized()) {
        MainFormFG->hide();
    } else if (MainFormFG->isHidden()) {
        MainFormFG->show();
        MainFormFG->raise();
    }
}
