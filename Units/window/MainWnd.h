#pragma once
// The updater's window, drawn as two stacked top-level windows of one form class:
// MainForm shows the skin with per-pixel alpha; MainFormFG lies exactly over it, shaped to
// its controls, and holds them, the skin pack, the language strings and the update run.
#include "Components/ALProgressBar.h"
#include "Components/ImgBtn.h"
#include "Platform/qt/Compositor.h"
#include "Platform/qt/DesktopNotice.h"
#include "Platform/qt/Image.h"
#include "Platform/qt/Label.h"
#include "Units/engine/run/DownloaderThread.h"
#include "Units/window/Pngpack.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class LauncherEntry;
class NewsBrowser;
class DownloadSchedule;
class RateLimit;
class SettingsBox;
struct UpdaterIni;
struct WindowViews;

class TMainForm : public QWidget {
public:
    // Builds the layout: every control, in creation order, with its settings and pictures.
    TMainForm();
    ~TMainForm() override;

    // The creation handler: what the instance does once it is known as MainForm or not.
    void FormCreate();
    // Loads the current language's strings and applies them; value follows a caption
    // whose status id is negative.
    void ApplyLanguage(const String& value);

    // The current language's string at offset; empty when the language has none.
    String Str(int32_t offset) const;

    void CloseBtnClick();
    void MinBtnClick();
    void WebsiteBtnClick();
    // Opens the installation's settings (the speed limit); OK stores them in updater.ini
    // and hands the limit to the run under way at once.
    void SettingsBtnClick();
    void ForumBtnClick();
    void FbBtnClick();
    void CpBtnClick();
    void LbBtnClick();
    void FullCheckBtnClick();
    void StartBtnClick();
    void engBtnClick();
    void secondlangBtnClick();
    void SoftCheckBtnClick();

    // The hit test of a point in the window: true where pressing the left button drags the
    // windows. Sets FGDragHit as a press there would.
    bool DragHit(const QPoint& point);

    // The layout's controls, in creation order; owned by the window (Qt parent).
    TImage* background;
    TALProgressBar* file_progress;
    TImgBtn* CloseBtn;
    TALProgressBar* total_progress;
    TImgBtn* MinBtn;
    TImgBtn* WebsiteBtn;
    // A text button beside WebsiteBtn (the skin has no picture for it).
    TLabel* SettingsBtn;
    TImgBtn* ForumBtn;
    TImgBtn* FbBtn;
    TImgBtn* CpBtn;
    TLabel* downloadStatus;
    TImgBtn* StartBtn;
    TImgBtn* FullCheckBtn;
    TLabel* lblStatus;
    TImgBtn* engBtn;
    TImgBtn* secondlangBtn;
    TLabel* speedStatus;
    TImgBtn* LbBtn;
    TImgBtn* SoftCheckBtn;
    TPanel* Panel1;
    // The release's news page over the skin's NEWS frame; hidden until a run brings one.
    NewsBrowser* News = nullptr;
    // Shows the page in News.
    void ShowNews(const NewsPage& page);
    void NewsLinkClicked(const QUrl& link);
    // A run started by the window has ended (the final view update is done); answered: its
    // end was told in a box the player answered.
    void RunEnded(RunOutcome outcome, bool answered);
    // The skin is coming back from the taskbar: the controls follow it once the window
    // manager has really put it back, in its place (activated when asked).
    void FollowRestored(bool activate);

    std::vector<String> LangStrings;
    int32_t LanguageBase = 0;
    TPngPack Pack;
    // The @2x set beside the skin pack, when the executable holds one (raw data 2): what
    // high-DPI screens draw the skin from.
    TPngPack LargePack;
    // Drag areas of MainFormFG: 0 where the controls take the mouse, 255 where it drags.
    QImage HitMask;
    std::unique_ptr<TDownloaderThread> Downloader;
    // The speed limit of this window's runs, one for all of them: the settings box changes
    // it for the run under way and the runs to come.
    std::shared_ptr<RateLimit> RunRateLimit;
    // The player's hours of full speed, which the runs follow; the settings box changes them.
    std::shared_ptr<DownloadSchedule> RunSchedule;
    // Whether the start-up run asks before downloading on a metered connection.
    bool AskWhenMetered = false;
    // Whether the system says the connection is metered; the runs ask it from their thread.
    std::function<bool()> MeteredConnection;
    // The settings box while it is open.
    QPointer<SettingsBox> SettingsWindow;
    TaskbarProgress* TaskbarList = nullptr;

    // What the window system was given: MainForm's composed skin (premultiplied) and the
    // shape of each window (empty: unshaped).
    QImage SkinBitmap;
    QRegion Shape;
    // Every control of the layout, in creation order (empty in MainForm after creation).
    std::vector<QWidget*> Controls;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateLayout();
    void SetUpKeyboard();
    // The controls' names for a screen reader, in the current language.
    void ApplyAccessibleNames();
    void SetUpDeferredPaint();
    void CreateMainForm();
    void CreateMainFormFG();
    void BuildSkinWindow();
    // The skin picture and shape for the compositor running now, or for none.
    void ComposeSkin();
    // The skin at twice its size from the @2x set; null without one.
    QImage LargeSkin(const TPngImage& skin);
    void FollowIconified();
    void ShapeForeground();
    void BuildHitMask();
    void CreateNews();
    void CreateTaskbar();
    void DisableRunButtons();
    void StartRun(bool backup, bool fullCheck, int32_t entrySet);
    void SwitchLanguage(int32_t base);
    void ApplyDirection();
    // The speed limit and the start's language from the installation's updater.ini.
    void LoadInstallationSettings();
    int32_t FStartLanguage = 0;
    void ApplySettings(const UpdaterIni& ini);
    // The player's beta code (empty: leave the code's channel), recorded for the next run,
    // which starts at once when none is under way.
    void ApplyBetaCode(const std::string& code);
    // Window-moving by hand; true when the event was taken for a drag.
    bool DragMouse(QMouseEvent* event, const QPoint& point);

    std::unique_ptr<WindowViews> FViews;
    std::unique_ptr<LauncherEntry> FLauncherEntry;
    std::unique_ptr<TaskbarProgress> FTaskbar;
    std::unique_ptr<CompositorWatch> FCompositorWatch;
    // The desktop notice of the runs that end out of the player's sight; made when needed.
    std::unique_ptr<DesktopNotice> FNotice;
    int FIconifyLooks = 0;
    int FRestoreLooks = 0;
    bool FDragging = false;
    QPoint FDragOffset;
    QElapsedTimer FLastPaint;
    QTimer FDeferredPaint;
};

// The two instances; each is assigned before its creation handler runs.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
// True when the last hit test of MainFormFG fell on a drag area.
extern bool FGDragHit;

// Creates an instance into reference: the layout, then the creation handler (an error
// escaping it is shown and creation goes on), then the window is centred and shown.
// The form created second is owned by the first window: it stays above it and has no
// taskbar entry of its own.
std::unique_ptr<TMainForm> CreateForm(TMainForm*& reference);

// Brings both windows to the front, restoring them when minimised.
void BringToFront();
