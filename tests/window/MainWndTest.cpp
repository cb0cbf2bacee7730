// The two windows in this test program, which carries the updater's default resources and
// settings (see CMakeLists.txt), on the offscreen platform.
#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/Strings.h"
#include "Platform/Thread.h"
#include "Platform/qt/MessageWindow.h"
#include "Platform/qt/NewsBrowser.h"
#include "Platform/qt/QtDialogs.h"
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/report/DownloadSchedule.h"
#include "Units/engine/run/LiveState.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/texts/BuiltInTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/window/MainWndPlacement.h"
#include "Units/window/MainWndSkin.h"
#include "Units/window/SettingsBox.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SilentServer.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class WindowTest : public ::testing::Test {
protected:
    // One application for the suite, gone before the program's static objects are.
    static void SetUpTestSuite()
    {
        // No session bus and no X display: the taskbar interface stays null.
        UseNoSessionBus();
        unsetenv("DISPLAY");
        application = std::make_unique<WindowApplication>("MainWndTest");
    }

    static void TearDownTestSuite()
    {
        application.reset();
    }

    // Both windows, with the settings embedded in this program except for the server.
    // adjust changes the settings between the two windows' creation.
    void Create(const std::string& server = "http://127.0.0.1:9/", const std::function<void()>& adjust = {})
    {
        skin = CreateForm(MainForm);
        if (adjust)
            adjust();
        AppSettings.serverUrl = Utf8ToUtf16(server);
        AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(dir.Path(), "game"));
        // The runs give up on an unreachable server at once.
        AppSettings.retryFor = std::chrono::milliseconds(0);
        foreground = CreateForm(MainFormFG);
    }

    void TearDown() override
    {
        foreground.reset();
        skin.reset();
    }

    TMainForm& FG() { return *foreground; }

    static inline std::unique_ptr<WindowApplication> application;

    TempFolder dir;
    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
};

// Every run starts with the line that it checks, its buttons disabled, and ends with the
// buttons as the player finds them: a failed or a successful run enables all three, both bars
// full and START animating (it glows); an error that aborts the run (shown as the application
// shows errors) leaves the status line as it was and the buttons disabled until the updater is
// started again.
TEST_F(WindowTest, TheButtonsAfterARun)
{
    enum class Served { Nothing, ARelease, ADamagedList };
    struct Case {
        const char* name;
        Served served;
        RunOutcome outcome;
        int32_t tag;
        String caption;
        bool enabled; // the three buttons after the run
    };
    const Case cases[] = {
        {"failed", Served::Nothing, RunOutcome::Failed, MsgCouldNotUpdate, u"Could not update files", true},
        {"successful", Served::ARelease, RunOutcome::MayStart, MsgMayStart, LoadStr(MsgMayStart), true},
        {"aborted", Served::ADamagedList, RunOutcome::Aborted, MsgDownloadingList, u"", false},
    };
    for (const Case& c : cases) {
        const std::string root = dir / c.name;
        if (c.served == Served::ARelease) {
            WriteTextFile(root + "/source/data/readme.txt", "hello");
            PublishRelease(root + "/source", root + "/release");
        }
        if (c.served == Served::ADamagedList)
            WriteTextFile(root + "/release/files.xml", "<files><release timestamp=\"damaged\"/></files>");
        std::optional<ReleaseServer> server;
        if (c.served != Served::Nothing)
            server.emplace(root + "/release");
        std::filesystem::create_directories(root + "/install");
        WorkingDirectory installation(root + "/install");
        Create(server ? server->Url() : "http://127.0.0.1:9/");

        // The run cannot touch the views before the window thread serves it.
        EXPECT_EQ(FG().lblStatus->Caption(), u"Checking files, please wait...") << c.name;
        for (TLabel* label : {FG().lblStatus, FG().downloadStatus, FG().speedStatus})
            EXPECT_EQ(label->Font().family(), "Doved") << c.name;
        for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
            EXPECT_FALSE(button->Enabled()) << c.name;
        EXPECT_EQ(FG().TaskbarList, nullptr) << c.name;
        EXPECT_TRUE(skin->Controls.empty()) << c.name;
        EXPECT_EQ(skin->pos(), FG().pos()) << c.name;

        FG().Downloader->WaitFor();
        EXPECT_EQ(FG().Downloader->Outcome(), c.outcome) << c.name;
        EXPECT_EQ(FG().lblStatus->Tag(), c.tag) << c.name;
        EXPECT_EQ(FG().lblStatus->Caption(), c.caption) << c.name;
        for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
            EXPECT_EQ(button->Enabled(), c.enabled) << c.name;
        if (c.served == Served::ARelease) {
            EXPECT_EQ(ReadTextFile(root + "/install/data/readme.txt"), "hello");
        }
        if (c.enabled) {
            for (TALProgressBar* bar : {FG().file_progress, FG().total_progress}) {
                EXPECT_EQ(bar->Max(), 1) << c.name;
                EXPECT_EQ(bar->Position(), 1) << c.name;
            }
            QTest::qWait(200);
            EXPECT_NE(FG().StartBtn->CurrentFrame(), 0u) << c.name << ": it glows";
        }
        TearDown();
    }
}

// A release that names its next one: after the run, with the buttons enabled, the window
// stages it and says so; the line follows a change of language with its amount.
TEST_F(WindowTest, SaysTheNextUpdateIsReadyInBothLanguages)
{
    const EnvironmentOverride state("XDG_STATE_HOME", dir / "state");
    WriteTextFile(dir / "current/data/readme.txt", "hello");
    WriteTextFile(dir / "next/data/readme.txt", std::string(2000, 'n'));
    PublishRelease(dir / "current", dir / "release", {"--timestamp", "41D0000000000010"});
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    PublishRelease(dir / "next", dir / "release", {"--next", std::to_string(now.count() + 86400), "--timestamp", "41D0000000000020"});
    ReleaseServer server(dir / "release");
    std::filesystem::create_directories(dir / "install");
    WorkingDirectory installation(dir / "install");
    Create(server.Url());

    FG().Downloader->WaitFor();
    Settle();
    EXPECT_EQ(ReadTextFile(dir / "install/data/readme.txt"), "hello");
    EXPECT_EQ(FG().lblStatus->Tag(), -MsgNextUpdateReady);
    EXPECT_EQ(FG().lblStatus->Caption(), FormatStr(LoadStr(MsgNextUpdateReady), u"2 kB"));
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());
    FG().secondlangBtnClick();
    const String arabic = LanguageTexts(100).at(MsgNextUpdateReady);
    EXPECT_NE(arabic, LoadStr(MsgNextUpdateReady));
    EXPECT_EQ(FG().lblStatus->Caption(), FormatStr(arabic, u"2 kB"));
}

// A transfer that fails (one entry arrives damaged: its box, the others installed) ends
// with both bars full and all three buttons enabled, and START starts the game.
TEST_F(WindowTest, StartAfterAFailedTransferStartsTheGame)
{
    RecordingPresenter presenter;
    WriteTextFile(dir / "source/game", "#!/bin/sh\necho started > \"${0%/*}/started\"\n");
    std::filesystem::permissions(dir / "source/game", std::filesystem::perms::owner_all);
    WriteTextFile(dir / "source/data/damaged.txt", "arrives damaged");
    // Objects alone: the list's MD5 is made wrong below, which the bzip2 object's way checks
    // (a pack's way checks the SHA-256 alone where the list gives one).
    PublishRelease(dir / "source", dir / "release", {"--no-packs"});
    std::string manifest = ReadTextFile(dir / "release/files.xml");
    const size_t hash = manifest.find("hash=\"", manifest.find("path=\"data\\damaged.txt\"")) + 6;
    manifest.replace(hash, 32, std::string(32, '0'));
    WriteTextFile(dir / "release/files.xml", manifest);
    ReleaseServer server(dir / "release");
    std::filesystem::create_directories(dir / "install");
    WorkingDirectory installation(dir / "install");
    Create(server.Url());
    // The game the release installs.
    AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(dir / "install", "game"));

    FG().Downloader->WaitFor();
    CheckSynchronize();
    EXPECT_EQ(FG().lblStatus->Tag(), MsgCouldNotUpdate);
    ASSERT_EQ(presenter.Messages().size(), 1u);
    EXPECT_EQ(presenter.Messages()[0].text, "Hashes mismatch!");
    EXPECT_TRUE(presenter.Questions().empty()) << "the box told it";
    for (TALProgressBar* bar : {FG().file_progress, FG().total_progress}) {
        EXPECT_EQ(bar->Max(), 1);
        EXPECT_EQ(bar->Position(), 1);
    }
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());

    FG().StartBtnClick();
    const QDeadlineTimer patience(5000);
    while (!FileExists(dir / "install/started") && !patience.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(ReadTextFile(dir / "install/started"), "started\n");
    EXPECT_TRUE(presenter.Messages().size() == 1u) << "no box about the game";
    EXPECT_FALSE(skin->isVisible()) << "the updater closes";
}

TEST_F(WindowTest, RefusesAListThatItsTrustedKeyDidNotSign)
{
    // Boxes of the run, recorded instead of shown.
    class Boxes final : public DialogPresenter {
    public:
        void ShowMessage(const String& text, const String& caption, MsgIcon) override
        {
            std::lock_guard lock(mutex);
            shown.push_back(caption + u": " + text);
        }
        void ShowException(const String& message) override { ShowMessage(message, u"Exception", MsgIcon::Error); }
        void TerminateApplication() override {}
        std::mutex mutex;
        std::vector<String> shown;
    } boxes;
    SetDialogPresenter(&boxes);
    WriteTextFile(dir / "source/data/readme.txt", "hello");
    PublishRelease(dir / "source", dir / "release");
    ReleaseServer server(dir / "release");
    std::filesystem::create_directories(dir / "install");
    WorkingDirectory installation(dir / "install");
    Create(server.Url(), [] { AppSettings.trustedKey = std::string(32, 'k'); });

    FG().Downloader->WaitFor();
    SetDialogPresenter(nullptr);
    EXPECT_EQ(boxes.shown, std::vector<String>{ProductCaption(AppSettings.shortcutName) + u": The update list is not signed by the publisher."});
    EXPECT_EQ(FG().lblStatus->Caption(), LoadStr(MsgCouldNotUpdate));
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "install"));
}

TEST_F(WindowTest, EachStarterHandsItsRunTheRightParameters)
{
    Create("http://127.0.0.1:9/", [] { AppSettings.makeBackup = true; });
    struct Starter {
        const char* name;
        void (TMainForm::*click)();
        bool backup;
        bool fullCheck;
        int32_t entrySet;
    };
    const Starter starters[] = {
        {"start-up", nullptr, true, false, CriticalEntries},
        {"full check", &TMainForm::FullCheckBtnClick, false, true, CriticalEntries},
        {"soft check", &TMainForm::SoftCheckBtnClick, false, true, OtherEntries},
    };
    for (const Starter& starter : starters) {
        if (starter.click) {
            const TDownloaderThread* previous = FG().Downloader.get();
            (FG().*starter.click)();
            EXPECT_NE(FG().Downloader.get(), previous) << starter.name;
            for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
                EXPECT_FALSE(button->Enabled()) << starter.name;
        }
        const DownloadSettings& s = FG().Downloader->settings;
        EXPECT_EQ(s.address, u"http://127.0.0.1:9/") << starter.name;
        EXPECT_EQ(s.gameExecutable, AppSettings.gamePath) << starter.name;
        EXPECT_EQ(s.backup, starter.backup) << starter.name;
        EXPECT_EQ(s.fullCheck, starter.fullCheck) << starter.name;
        EXPECT_EQ(s.entrySet, starter.entrySet) << starter.name;
        EXPECT_EQ(s.strings, FG().LangStrings) << starter.name;
        EXPECT_FALSE(s.skipPeerVerification || s.skipHostVerification) << starter.name;
        const RunViews& v = s.views;
        for (const void* view : {static_cast<const void*>(v.statusLabel), static_cast<const void*>(v.downloadLabel),
                                 static_cast<const void*>(v.speedLabel), static_cast<const void*>(v.fileBar),
                                 static_cast<const void*>(v.totalBar), static_cast<const void*>(v.startButton),
                                 static_cast<const void*>(v.fullCheckButton), static_cast<const void*>(v.softCheckButton)})
            EXPECT_NE(view, nullptr) << starter.name;
        EXPECT_EQ(FG().Downloader->taskbar, &FG().TaskbarList);
        EXPECT_EQ(FG().Downloader->storedTime, &AppSettings.lastTimestamp);
        FG().Downloader->WaitFor();
    }
}

TEST_F(WindowTest, DestroyingTheWindowWaitsForItsRunWithoutDeadlock)
{
    Create();
    // The run is already waiting for the window thread to show its first change.
    foreground.reset();
    EXPECT_EQ(MainFormFG, nullptr);
}

TEST_F(WindowTest, ForegroundRegionIsItsVisibleControlsWithoutTransparentButtonPixels)
{
    Create();
    const QRegion& shape = FG().Shape;
    EXPECT_TRUE(shape.contains(QRect(1044, 8, 752, 21))); // Panel1, hidden as it is
    for (QWidget* control : {static_cast<QWidget*>(FG().lblStatus), static_cast<QWidget*>(FG().downloadStatus),
                             static_cast<QWidget*>(FG().speedStatus), static_cast<QWidget*>(FG().file_progress),
                             static_cast<QWidget*>(FG().total_progress)})
        EXPECT_TRUE(shape.contains(control->geometry())) << control->objectName().toStdString();
    // Hidden buttons leave no hole and add no area; the skin around the controls is not part.
    EXPECT_FALSE(shape.contains(QPoint(990, 40)));
    EXPECT_FALSE(shape.contains(QPoint(300, 250)));

    // Each button as it was shown when the region was built: the window buttons with their
    // layout pictures, the action buttons with the pack's pictures of language 0 for their
    // enabled state in the layout (Start and full check disabled, soft check enabled).
    const auto packImage = [&](int32_t id) {
        TPngImage image;
        FG().Pack.GetImage(id, image);
        return image;
    };
    const std::pair<TImgBtn*, TPngImage> shown[] = {
        {FG().CloseBtn, FG().CloseBtn->UpPict().Graphic()},
        {FG().MinBtn, FG().MinBtn->UpPict().Graphic()},
        {FG().WebsiteBtn, FG().WebsiteBtn->UpPict().Graphic()},
        {FG().StartBtn, packImage(56)},
        {FG().FullCheckBtn, packImage(53)},
        {FG().SoftCheckBtn, packImage(50)},
    };
    int transparent = 0;
    for (const auto& [button, png] : shown) {
        for (int y = 0; y < png.Height(); ++y) {
            for (int x = 0; x < png.Width(); ++x) {
                const QPoint point = button->pos() + QPoint(x, y);
                EXPECT_EQ(shape.contains(point), png.Alpha(x, y) != 0) << button->objectName().toStdString();
                transparent += png.Alpha(x, y) == 0;
            }
        }
    }
    EXPECT_GT(transparent, 0);
}

TEST_F(WindowTest, OnlyLabelsAndProgressBarsDragTheForeground)
{
    Create();
    const QImage& mask = FG().HitMask;
    ASSERT_EQ(mask.size(), FG().size());
    int white = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            white += mask.constScanLine(y)[x] != 0;
    QRegion dragAreas;
    for (QWidget* control : {static_cast<QWidget*>(FG().lblStatus), static_cast<QWidget*>(FG().downloadStatus),
                             static_cast<QWidget*>(FG().speedStatus), static_cast<QWidget*>(FG().file_progress),
                             static_cast<QWidget*>(FG().total_progress)})
        dragAreas += control->geometry();
    int area = 0;
    for (const QRect& r : dragAreas)
        area += r.width() * r.height();
    EXPECT_EQ(white, area);

    EXPECT_TRUE(FG().DragHit(FG().lblStatus->geometry().center()));
    EXPECT_TRUE(FGDragHit);
    EXPECT_FALSE(FG().DragHit(FG().StartBtn->geometry().center()));
    EXPECT_FALSE(FGDragHit);
    EXPECT_TRUE(FG().DragHit(FG().total_progress->geometry().center()));
    EXPECT_TRUE(skin->DragHit(QPoint(5, 5)));
    EXPECT_FALSE(FGDragHit);
    skin->setEnabled(false);
    EXPECT_FALSE(skin->DragHit(QPoint(5, 5)));
}

TEST_F(WindowTest, DraggingEitherWindowMovesBoth)
{
    Create();
    FG().Downloader->WaitFor();
    Settle();
    const QPoint start = skin->pos();

    QTest::mousePress(FG().lblStatus, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(FG().lblStatus, QPoint(25, 15));
    QTest::mouseRelease(FG().lblStatus, Qt::LeftButton, {}, QPoint(25, 15));
    Settle();
    EXPECT_EQ(FG().pos(), start + QPoint(20, 10));
    EXPECT_EQ(skin->pos(), FG().pos());

    QTest::mousePress(skin.get(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(skin.get(), QPoint(290, 330));
    QTest::mouseRelease(skin.get(), Qt::LeftButton, {}, QPoint(290, 330));
    Settle();
    EXPECT_EQ(skin->pos(), start + QPoint(10, 40));
    EXPECT_EQ(FG().pos(), skin->pos());

    // A button never drags: pressing it leaves both windows where they are.
    QTest::mousePress(FG().StartBtn, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(FG().StartBtn, QPoint(45, 25));
    QTest::mouseRelease(FG().StartBtn, Qt::LeftButton, {}, QPoint(45, 25));
    Settle();
    EXPECT_EQ(skin->pos(), start + QPoint(10, 40));
}

TEST_F(WindowTest, LanguageSwitchFollowsTheStatusTag)
{
    Create();
    FG().Downloader->WaitFor();
    TMainForm& fg = FG();
    TLabel& status = *fg.lblStatus;

    // Positive: the same message in the other language, and its pictures and face.
    status.SetTag(MsgUpToDate);
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.LanguageBase, 100);
    EXPECT_EQ(status.Caption(), LoadStr(100 + MsgUpToDate));
    EXPECT_EQ(fg.LangStrings, LanguageTexts(100));
    TPngImage expected;
    fg.Pack.GetImage(157, expected);
    EXPECT_EQ(fg.StartBtn->UpPict().Graphic().Image(), expected.Image());

    // Negative: the value (a path) after the string survives a switch back and forth.
    status.SetTag(-MsgDownloading);
    // The second language's string holds "%s", which the value replaces.
    const String arabic = LoadStr(100 + MsgDownloading);
    const String arabicCaption = arabic.substr(0, arabic.find(u"%s")) + u"data/map 1.bin";
    status.SetCaption(arabicCaption);
    fg.engBtnClick();
    EXPECT_EQ(status.Caption(), u"Downloading data/map 1.bin");
    fg.secondlangBtnClick();
    EXPECT_EQ(status.Caption(), arabicCaption);

    // The countdown: its Tag names its own text, the seconds are the value.
    status.SetTag(-MsgRetrying);
    status.SetCaption(FormatStr(fg.Str(MsgRetrying), u"7"));
    fg.engBtnClick();
    EXPECT_EQ(status.Caption(), u"Connection problem, retrying in 7 s...");
    fg.secondlangBtnClick();
    EXPECT_EQ(status.Caption(), FormatStr(LanguageText(100, MsgRetrying), u"7"));

    // Zero: the caption and the face stay.
    status.SetTag(0);
    status.SetCaption(u"left alone");
    QFont font = status.Font();
    font.setFamily("Sentinel");
    status.SetFont(font);
    fg.engBtnClick();
    EXPECT_EQ(status.Caption(), u"left alone");
    EXPECT_EQ(status.Font().family(), "Sentinel");

    // The language already shown: nothing happens, not even a reload.
    fg.LangStrings[1] = u"marker";
    fg.engBtnClick();
    EXPECT_EQ(fg.LangStrings[1], u"marker");
}

TEST_F(WindowTest, StartButtonStartsTheGameAndClosesTheUpdater)
{
    Create();
    FG().Downloader->WaitFor();
    // A path a shell would mangle, and a game not yet executable.
    const std::string game = dir / "my game$(x)/run game";
    WriteTextFile(game, "#!/bin/sh\necho started > \"$PWD/marker\"\n");
    std::filesystem::permissions(game, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(dir / "my game$(x)", "run game"));
    WorkingDirectory working(dir.Path());

    FG().StartBtnClick();
    EXPECT_FALSE(skin->isVisible());
    const QDeadlineTimer patience(30000);
    while (!FileExists(dir / "marker") && !patience.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(ReadTextFile(dir / "marker"), "started\n");
}

TEST_F(WindowTest, ClosingEitherWindowEndsTheProgram)
{
    for (const bool controls : {true, false}) {
        Create();
        QWidget* window = controls ? static_cast<QWidget*>(foreground.get()) : skin.get();
        // What the window manager's close (Alt+F4, the taskbar) does: a close event.
        QTimer::singleShot(0, window, [window] { window->close(); });
        QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
        EXPECT_EQ(QApplication::exec(), 0) << (controls ? "controls" : "skin");
        foreground.reset();
        skin.reset();
    }
}

TEST_F(WindowTest, CheckButtonsReactOnTheirWholeRectangleInEveryState)
{
    Create();
    for (TImgBtn* button : {FG().FullCheckBtn, FG().SoftCheckBtn}) {
        EXPECT_TRUE(FG().Shape.contains(button->geometry())) << button->objectName().toStdString();
        // Between the letters the button takes the mouse: no drag starts there.
        for (int x = 0; x < button->width(); ++x)
            EXPECT_FALSE(FG().DragHit(button->pos() + QPoint(x, button->height() / 2)));
    }
    for (const int base : {0, 100}) {
        for (int id = base + 50; id <= base + 55; ++id) {
            TPngImage image;
            FG().Pack.GetImage(id, image);
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x)
                    ASSERT_GT(image.Alpha(x, y), 0) << "image " << id << " at " << x << "," << y;
        }
    }
}

TEST_F(WindowTest, TheSkinFollowsWhateverMovesTheControls)
{
    Create();
    FG().Downloader->WaitFor();
    Settle();
    // Not a drag of ours: the window manager, or a program, moves the controls window.
    FGDragHit = false;
    const QPoint target = FG().pos() + QPoint(37, -21);
    FG().move(target);
    Settle();
    EXPECT_EQ(skin->pos(), target);
    EXPECT_EQ(FG().pos(), target);
}

// The offscreen screen is 800 x 600, narrower than the skin.
TEST_F(WindowTest, OpensWithEveryControlOnTheScreen)
{
    Create();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.width(), FG().width());
    // The news page, hidden until a release brings one, counts too.
    std::vector<QWidget*> controls{FG().News};
    for (QWidget* control : FG().Controls)
        if (control != FG().background && control->isVisibleTo(&FG()))
            controls.push_back(control);
    for (const QWidget* control : controls) {
        EXPECT_TRUE(ControlsArea.contains(control->geometry())) << control->objectName().toStdString();
        EXPECT_TRUE(available.contains(control->geometry().translated(FG().pos()))) << control->objectName().toStdString();
    }
    EXPECT_EQ(skin->pos(), FG().pos());
}

// Every start opens in language 0, whatever the locale; an installation's updater.ini may
// name another language (the studio's or the player's own line: the language buttons store
// nothing).
TEST_F(WindowTest, StartsInLanguageZeroUnlessUpdaterIniNamesAnother)
{
    setenv("LANG", "ar_EG.UTF-8", 1);
    Create();
    EXPECT_EQ(FG().LanguageBase, 0);
    EXPECT_EQ(FG().lblStatus->Caption(), u"Checking files, please wait...");
    FG().Downloader->WaitFor();
    EXPECT_EQ(FG().lblStatus->layoutDirection(), Qt::LeftToRight);
    FG().secondlangBtnClick();
    TearDown();
    EXPECT_FALSE(FileExists(dir / "updater.ini")) << "a switch stores nothing";

    WriteTextFile(dir / "updater.ini", "[updater]\nlanguage=100\n");
    Create();
    unsetenv("LANG");
    EXPECT_EQ(FG().LanguageBase, 100);
    EXPECT_EQ(FG().lblStatus->Caption(), LoadStr(100 + MsgCheckingWait));
    FG().Downloader->WaitFor();

    // Arabic reads from the right: the lines are laid out right to left and start at the
    // right edge, a path or a number in them included.
    const auto ink = [](TLabel& label, const String& caption) {
        label.SetCaption(caption);
        label.show();
        const QImage shown = label.grab().toImage();
        int first = shown.width(), last = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qAlpha(shown.pixel(x, y)) > 128)
                    first = std::min(first, x), last = std::max(last, x);
        return std::pair(first, last);
    };
    for (TLabel* label : {FG().lblStatus, FG().downloadStatus, FG().speedStatus}) {
        EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft) << label->objectName().toStdString();
        EXPECT_EQ(label->Alignment(), taRightJustify) << label->objectName().toStdString();
        const auto [first, last] = ink(*label, u"12 MB");
        EXPECT_GT(first, label->width() / 3) << label->objectName().toStdString();
        EXPECT_GE(last, label->width() - 3) << label->objectName().toStdString();
    }

    // START's frames are cut from the new language's strip on the next tick after a switch.
    FG().engBtnClick();
    QTest::qWait(100);
    TPngImage strip;
    FG().Pack.GetImage(57, strip);
    ASSERT_FALSE(FG().StartBtn->UpFrames().empty());
    EXPECT_EQ(FG().StartBtn->UpFrames()[0].Graphic().Image(), strip.Image().copy(0, 0, 162, 37));
    EXPECT_EQ(FG().StartBtn->size(), QSize(162, 37));
    EXPECT_EQ(FG().lblStatus->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(FG().lblStatus->Alignment(), taLeftJustify);
    EXPECT_EQ(FG().speedStatus->Alignment(), taRightJustify);
    EXPECT_LT(ink(*FG().lblStatus, u"12 MB").first, 3);
}

// The window's boxes, shown as the updater shows them.
class BoxTest : public WindowTest {
protected:
    void TearDown() override
    {
        dialogs.SetOwner(nullptr);
        SetDialogPresenter(nullptr);
        WindowTest::TearDown();
    }

    void CreateOwned()
    {
        // The first run fails to connect and reports it in a box: let the test's default
        // presenter take that one, so that waiting for the run here cannot hold the box.
        Create();
        FG().Downloader->WaitFor();
        SetDialogPresenter(&dialogs);
        dialogs.SetOwner(foreground.get());
    }

    static MessageWindow* OpenBox()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageWindow*>(window); box && box->isVisible())
                return box;
        return nullptr;
    }

    // Runs action, which shows a box and waits for it; the box is read and dismissed.
    QString TextOfBoxDuring(const std::function<void()>& action)
    {
        QString text = QStringLiteral("(no box)");
        QTimer watcher;
        watcher.callOnTimeout([&] {
            if (MessageWindow* box = OpenBox()) {
                text = box->Text();
                EXPECT_FALSE(box->isModal());
                EXPECT_EQ(box->windowModality(), Qt::NonModal);
                EXPECT_EQ(box->parentWidget(), foreground.get());
                box->close();
            }
        });
        watcher.start(20);
        action();
        return text;
    }

    QtDialogPresenter dialogs;
};

TEST_F(BoxTest, StartExplainsAGameThatIsMissingOrDoesNotStartAndStaysOpen)
{
    CreateOwned();
    WorkingDirectory working(dir.Path());
    struct Case {
        const char* name;
        const char* content; // null: no file
        QString box;
    };
    const Case cases[] = {
        {"missing", nullptr, QString::fromStdU16String(LoadStr(MsgGameNotInstalled))},
        {"not a program", "\x01\x02 not a program", QString::fromStdU16String(FormatStr(LoadStr(MsgGameNotStarted), u"Exec format error"))},
    };
    for (const Case& c : cases) {
        const std::string game = dir / (std::string("games/") + c.name);
        if (c.content)
            WriteTextFile(game, c.content);
        AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(dir / "games", c.name));
        EXPECT_EQ(TextOfBoxDuring([&] { FG().StartBtnClick(); }), c.box) << c.name;
        EXPECT_TRUE(skin->isVisible()) << c.name;
        EXPECT_TRUE(FG().isVisible()) << c.name;
    }
    EXPECT_EQ(LoadStr(MsgGameNotInstalled), u"The game is not installed yet. Press FULL CHECK to install it.");
}

// The desktop's opener is found on PATH: a stand-in records what it was asked to open.
TEST_F(BoxTest, WebsiteOpensTheAddressOrShowsItWhenNothingCan)
{
    CreateOwned();
    const std::string bin = dir / "bin";
    const char* const oldPath = std::getenv("PATH");
    const std::string path = oldPath ? oldPath : "";
    setenv("PATH", bin.c_str(), 1);
    struct Case {
        const char* name;
        const char* opener; // null: none installed
        QString box;
        String address; // the stored website (packwright --website)
    };
    const QString failed = QString::fromStdU16String(FormatStr(LoadStr(MsgWebsiteFailed), DefaultWebsiteAddress));
    const char* const browser = "#!/bin/sh\necho \"$1\" > \"${0%/*}/opened\"\n";
    const Case cases[] = {
        {"a browser", browser, QStringLiteral("(no box)"), DefaultWebsiteAddress},
        {"no browser", "#!/bin/sh\necho \"$1\" > \"${0%/*}/opened\"\nexit 3\n", failed, DefaultWebsiteAddress},
        {"no opener", nullptr, failed, DefaultWebsiteAddress},
        {"the studio's own address", browser, QStringLiteral("(no box)"), u"https://studio.example/tervala?from=updater"},
        {"the studio's address, no opener", nullptr,
            QString::fromStdU16String(FormatStr(LoadStr(MsgWebsiteFailed), u"http://studio.example/")), u"http://studio.example/"},
    };
    EXPECT_EQ(AppSettings.website, DefaultWebsiteAddress) << "an updater without one opens the default";
    for (const Case& c : cases) {
        AppSettings.website = c.address;
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        if (c.opener) {
            WriteTextFile(bin + "/xdg-open", c.opener);
            std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        }
        const QString text = TextOfBoxDuring([&] {
            FG().WebsiteBtnClick();
            const QDeadlineTimer patience(5000);
            while (!OpenBox() && !FileExists(bin + "/opened") && !patience.hasExpired())
                QTest::qWait(20);
            QTest::qWait(200);
        });
        EXPECT_EQ(text, c.box) << c.name;
        if (c.opener) {
            EXPECT_EQ(ReadTextFile(bin + "/opened"), Utf16ToUtf8(c.address) + "\n") << c.name;
        }
    }
    AppSettings.website = DefaultWebsiteAddress;
    setenv("PATH", path.c_str(), 1);
}

// The Settings text button opens a box in the skin's look with the installation's speed
// limit in MB/s; OK stores it in updater.ini beside data.dat and hands it to the run under
// way (the very limit its transfers draw from) and to the runs after it; Cancel changes
// nothing. A damaged file opens as no limit.
TEST_F(WindowTest, TheSettingsBoxStoresTheSpeedLimitAndAppliesItToTheRun)
{
    Create();
    ASSERT_TRUE(FG().SettingsBtn->Visible());
    EXPECT_EQ(FG().SettingsBtn->Caption(), LoadStr(MsgSettings));
    EXPECT_FALSE(FG().DragHit(FG().SettingsBtn->geometry().center())) << "the button takes the mouse";
    EXPECT_TRUE(FG().Shape.contains(FG().SettingsBtn->geometry().center()));
    const std::string ini = dir / "updater.ini";
    WriteTextFile(ini, "[updater]\nlimit_rate=\x01\x02");
    const auto openBox = [&] {
        FG().SettingsBtnClick();
        Settle();
        SettingsBox* box = FG().SettingsWindow;
        EXPECT_TRUE(box && box->isVisible());
        EXPECT_FALSE(box && box->isModal());
        return box;
    };
    const auto button = [](SettingsBox* box, const QString& text) {
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return static_cast<QPushButton*>(nullptr);
    };

    SettingsBox* box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->LimitField()->value(), 0.0);
    box->LimitField()->setValue(2.5);
    QTest::mouseClick(button(box, QStringLiteral("OK")), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(FG().SettingsWindow) << "closed and gone";
    EXPECT_EQ(ReadTextFile(ini), "[updater]\nlimit_rate=2500000\n");
    ASSERT_TRUE(FG().Downloader->settings.rateLimit);
    EXPECT_EQ(FG().Downloader->settings.rateLimit, FG().RunRateLimit) << "the run draws from the window's limit";
    EXPECT_EQ(FG().Downloader->settings.rateLimit->Rate(), 2500000);

    box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->LimitField()->value(), 2.5);
    box->LimitField()->setValue(7);
    QTest::mouseClick(button(box, QString::fromStdU16String(LoadStr(MsgCancel))), Qt::LeftButton);
    Settle();
    EXPECT_EQ(ReadTextFile(ini), "[updater]\nlimit_rate=2500000\n");
    EXPECT_EQ(FG().RunRateLimit->Rate(), 2500000);

    FG().Downloader->WaitFor();
    FG().FullCheckBtnClick();
    EXPECT_EQ(FG().Downloader->settings.rateLimit->Rate(), 2500000) << "the next run keeps to it too";
    box = openBox();
    ASSERT_TRUE(box);
    box->LimitField()->setValue(0);
    QTest::mouseClick(button(box, QStringLiteral("OK")), Qt::LeftButton);
    Settle();
    EXPECT_EQ(ReadTextFile(ini), "[updater]\nlimit_rate=0\n");
    EXPECT_EQ(FG().Downloader->settings.rateLimit->Rate(), 0);
}

// A start-up run whose server takes the connection and never answers ends within its short
// ride-out, the attempt in flight included (the stall time-out is far longer): its box names
// the silence, START works behind it, and Close closes only the box.
TEST_F(BoxTest, AStartUpRunAgainstASilentServerLeavesStartEnabledBehindItsBox)
{
    SilentServer silent;
    SetDialogPresenter(&dialogs);
    skin = CreateForm(MainForm);
    AppSettings.serverUrl = Utf8ToUtf16(silent.Url());
    AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(dir.Path(), "game"));
    AppSettings.retryFor = std::chrono::milliseconds(120000);
    AppSettings.startUpRideOut = std::chrono::milliseconds(1000);
    foreground = CreateForm(MainFormFG);
    dialogs.SetOwner(foreground.get());
    const QDeadlineTimer patience(20000);
    while (!OpenBox() && !patience.hasExpired())
        QTest::qWait(20);
    MessageWindow* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->Text().indexOf(QStringLiteral("the server did not answer")), -1) << box->Text().toStdString();
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());
    QPushButton* close = nullptr;
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == QString::fromStdU16String(LoadStr(MsgClose)))
            close = b;
    ASSERT_NE(close, nullptr);
    close->click();
    // The box goes with the window thread's next events (its deletion tells the run); then
    // the run ends.
    const QDeadlineTimer gone(5000);
    while (!FG().Downloader->Finished() && !gone.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(OpenBox(), nullptr);
    ASSERT_TRUE(FG().Downloader->Finished());
    FG().Downloader->WaitFor();
    Settle();
    EXPECT_TRUE(FG().isVisible());
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());
    AppSettings.startUpRideOut = Settings().startUpRideOut;
}

// The settings box takes a beta code, hidden as it is typed: OK records the channel it opens
// (never the code) and starts a run, which tells a wrong code; the box of an installation
// in a code's channel has the button that leaves it.
TEST_F(WindowTest, TheSettingsBoxTakesABetaCodeAndLeavesItsChannel)
{
    const EnvironmentOverride state("XDG_STATE_HOME", dir / "state");
    Create();
    FG().Downloader->WaitFor();
    const TDownloaderThread* first = FG().Downloader.get();
    FG().SettingsBtnClick();
    Settle();
    SettingsBox* box = FG().SettingsWindow;
    ASSERT_TRUE(box && box->BetaCodeField());
    EXPECT_EQ(box->BetaCodeField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(box->LeaveBetaButton());
    QTest::keyClicks(box->BetaCodeField(), QStringLiteral("open sesame"));
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("OK"))
            QTest::mouseClick(b, Qt::LeftButton);
    Settle();
    ASSERT_NE(FG().Downloader.get(), first) << "a run starts with the code";
    FG().Downloader->WaitFor();
    const std::string path = LiveStatePath(ExtractFilePath(ExeName()));
    const std::string channel = CodeChannel(BetaCodeProduct(AppSettings.trustedProduct, AppSettings.shortcutName), "open sesame");
    EXPECT_EQ(ReadLiveState(path).codeChannel, channel) << "an unreachable server tells nothing of the code";
    EXPECT_EQ(ReadTextFile(path).find("sesame"), std::string::npos);

    FG().SettingsBtnClick();
    Settle();
    box = FG().SettingsWindow;
    ASSERT_TRUE(box && box->LeaveBetaButton());
    QTest::mouseClick(box->LeaveBetaButton(), Qt::LeftButton);
    Settle();
    FG().Downloader->WaitFor();
    EXPECT_EQ(ReadLiveState(path).codeChannel, "");
}

// The same box asks on metered connections and takes the download hours; the runs follow
// the window's hours. Escape answers it as Cancel does.
TEST_F(WindowTest, TheSettingsBoxStoresTheMeteredQuestionAndTheHours)
{
    Create();
    const std::string ini = dir / "updater.ini";
    WriteTextFile(ini, "[updater]\nlimit_rate=0\nlanguage=100\n");
    FG().SettingsBtnClick();
    Settle();
    SettingsBox* box = FG().SettingsWindow;
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->MeteredField()->isChecked());
    EXPECT_FALSE(box->HoursField()->isChecked());
    EXPECT_FALSE(box->FromField()->isEnabled()) << "no hours without the schedule";
    box->MeteredField()->setChecked(true);
    box->HoursField()->setChecked(true);
    EXPECT_TRUE(box->FromField()->isEnabled());
    box->FromField()->setValue(22);
    box->ToField()->setValue(6);
    box->OtherField()->setValue(0.5);
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("OK"))
            QTest::mouseClick(b, Qt::LeftButton);
    Settle();
    EXPECT_EQ(ReadTextFile(ini), "[updater]\nlimit_rate=0\nmetered=ask\nfull_speed_hours=22-6\nother_hours=500000\nlanguage=100\n")
        << "the language line stays";
    const QuietHours hours{.scheduled = true, .fullFrom = 22, .fullTo = 6, .otherRate = 500000};
    ASSERT_TRUE(FG().RunSchedule);
    EXPECT_EQ(FG().RunSchedule->Hours(), hours);
    EXPECT_EQ(FG().Downloader->settings.schedule, FG().RunSchedule) << "the run under way follows the window's hours";
    EXPECT_TRUE(FG().AskWhenMetered);

    FG().SettingsBtnClick();
    Settle();
    box = FG().SettingsWindow;
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->MeteredField()->isChecked());
    EXPECT_EQ(box->FromField()->value(), 22);
    EXPECT_EQ(box->ToField()->value(), 6);
    EXPECT_EQ(box->OtherField()->value(), 0.5);
    box->HoursField()->setChecked(false);
    QTest::keyClick(box, Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(FG().SettingsWindow) << "Escape closes the box";
    EXPECT_EQ(FG().RunSchedule->Hours(), hours) << "as Cancel: nothing changes";

    FG().Downloader->WaitFor();
    FG().FullCheckBtnClick();
    EXPECT_EQ(FG().Downloader->settings.schedule, FG().RunSchedule);
    EXPECT_EQ(FG().Downloader->settings.metered, MeteredPolicy::Download) << "a check the player pressed does not ask";
}

TEST_F(BoxTest, ABoxOfARunBlocksOnlyTheRun)
{
    CreateOwned();
    std::atomic<bool> dismissed{false};
    std::thread run([&] {
        MessageBox(u"Hashes mismatch!", u"data\\map.bin", MsgIcon::Error);
        dismissed = true;
    });
    const QDeadlineTimer patience(5000);
    while (!OpenBox() && !patience.hasExpired())
        QTest::qWait(20);
    MessageWindow* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "data/map.bin");
    EXPECT_EQ(box->windowHandle()->transientParent(), FG().windowHandle());
    // The window thread is free: the controls still work while the box is up.
    EXPECT_FALSE(dismissed);
    const QPoint start = FG().pos();
    FG().move(start + QPoint(5, 5));
    Settle();
    EXPECT_EQ(skin->pos(), start + QPoint(5, 5));
    EXPECT_FALSE(dismissed);
    box->close();
    const QDeadlineTimer gone(5000);
    while (!dismissed && !gone.hasExpired())
        QTest::qWait(20);
    EXPECT_TRUE(dismissed);
    run.join();
}

TEST(SkinPixels, PremultipliesEachColourByItsAlpha)
{
    QImage straight(3, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(200, 100, 50, 0));
    straight.setPixel(1, 0, qRgba(200, 100, 50, 255));
    straight.setPixel(2, 0, qRgba(255, 1, 0, 128));
    const QImage out = PremultipliedSkin(TPngImage(straight));
    const auto* row = reinterpret_cast<const uint32_t*>(out.constScanLine(0));
    EXPECT_EQ(row[0], 0x00000000u);
    EXPECT_EQ(row[1], 0xFFC86432u);
    EXPECT_EQ(row[2], 0x80800100u); // 1 * 128 / 255 rounds up
}

TEST(SkinPixels, TheFallbackKeepsTheArtAndDropsTheShadow)
{
    struct Case {
        QRgb pixel;
        bool kept;
    };
    const Case cases[] = {
        {qRgba(6, 7, 10, 255), true},     // the frame's dark border, opaque
        {qRgba(38, 36, 47, 135), true},   // the moon's soft edge, more than half opaque
        {qRgba(33, 31, 45, 107), false},  // less than half
        {qRgba(5, 6, 8, 211), false},     // the shadow under the frame
        {qRgba(0, 0, 0, 133), false},
    };
    QImage straight(static_cast<int>(std::size(cases)), 1, QImage::Format_ARGB32);
    for (size_t i = 0; i < std::size(cases); ++i)
        straight.setPixel(static_cast<int>(i), 0, cases[i].pixel);
    const QRegion region = FallbackRegion(TPngImage(straight));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(region.contains(QPoint(static_cast<int>(i), 0)), cases[i].kept) << i;
}


TEST(Placement, TheControlsOpenInsideTheScreensFreeArea)
{
    struct Case {
        QRect available;
        QPoint place;
    };
    const QSize skin(1050, 545);
    const Case cases[] = {
        {QRect(0, 0, 1280, 800), QPoint(115, 127)},     // room for the whole skin: centred
        {QRect(0, 0, 1024, 768), QPoint(-13, 111)},     // the art runs off, the controls fit centred
        {QRect(0, 0, 800, 600), QPoint(-91, 27)},       // centred would be x = -125
        {QRect(0, 30, 800, 570), QPoint(-91, 42)},      // a panel along the top
        {QRect(1280, 0, 800, 600), QPoint(1189, 27)},   // a second monitor on the right
        {QRect(-800, 200, 800, 600), QPoint(-891, 227)}, // ...and one on the left, lower
        {QRect(0, 0, 640, 480), QPoint(-91, -33)},
        {QRect(0, 0, 400, 300), QPoint(-91, -104)},     // smaller than the controls: their top-left
    };
    for (const Case& c : cases) {
        const QPoint place = FormPlace(skin, ControlsArea, c.available);
        EXPECT_EQ(place, c.place) << c.available.width() << "x" << c.available.height() << " at " << c.available.x();
        if (c.available.width() > ControlsArea.width() && c.available.height() > ControlsArea.height()) {
            EXPECT_TRUE(c.available.contains(ControlsArea.translated(place))) << c.available.width();
        }
    }
}

} // namespace
