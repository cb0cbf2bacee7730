// The two windows in this test program, which carries the updater's default resources and
// settings (see CMakeLists.txt), on the offscreen platform.
#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/Strings.h"
#include "Platform/qt/MessageWindow.h"
#include "Platform/qt/QtDialogs.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/window/MainWndSkin.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <QWindow>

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
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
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

    TempDir dir;
    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
};

TEST_F(WindowTest, StartsCheckingThenEnablesTheButtonsAfterAFailedRun)
{
    Create();
    // The run cannot touch the views before the window thread serves it.
    EXPECT_EQ(FG().lblStatus->Caption(), u"Checking files, please wait...");
    for (TLabel* label : {FG().lblStatus, FG().downloadStatus, FG().speedStatus})
        EXPECT_EQ(label->Font().family(), "Doved");
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_FALSE(button->Enabled());
    EXPECT_EQ(FG().TaskbarList, nullptr);
    EXPECT_TRUE(skin->Controls.empty());
    EXPECT_EQ(skin->pos(), FG().pos());

    FG().Downloader->WaitFor();
    EXPECT_EQ(FG().lblStatus->Caption(), u"Could not update files");
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());
}

TEST_F(WindowTest, EnablesTheButtonsAfterASuccessfulRun)
{
    WriteTextFile(dir / "source/data/readme.txt", "hello");
    PublishRelease(dir / "source", dir / "release");
    ReleaseServer server(dir / "release");
    std::filesystem::create_directories(dir / "install");
    WorkingDirectory installation(dir / "install");
    Create(server.Url());

    FG().Downloader->WaitFor();
    EXPECT_EQ(ReadTextFile(dir / "install/data/readme.txt"), "hello");
    EXPECT_EQ(FG().lblStatus->Caption(), LoadStr(MsgMayStart));
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());
}

TEST_F(WindowTest, EnablesTheButtonsAfterAnAbortedRun)
{
    WriteTextFile(dir / "release/files.xml", "<files><release timestamp=\"damaged\"/></files>");
    ReleaseServer server(dir / "release");
    std::filesystem::create_directories(dir / "install");
    WorkingDirectory installation(dir / "install");
    Create(server.Url());

    FG().Downloader->WaitFor();
    EXPECT_EQ(FG().lblStatus->Caption(), LoadStr(MsgCouldNotUpdate));
    for (TImgBtn* button : {FG().StartBtn, FG().FullCheckBtn, FG().SoftCheckBtn})
        EXPECT_TRUE(button->Enabled());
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
    EXPECT_EQ(fg.LangStrings, LoadLanguage(100));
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

TEST_F(WindowTest, StartsInTheLanguageOfAnArabicLocale)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int base;
    };
    const Case cases[] = {
        {"", "", "ar_EG.UTF-8", 100},
        {"", "ar_SA.UTF-8", "en_GB.UTF-8", 100},
        {"en_US.UTF-8", "ar_SA.UTF-8", "ar_SA.UTF-8", 0},
        {"", "", "", 0},
        {"C", "", "ar_EG.UTF-8", 0},
    };
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LC_MESSAGES", c.lcMessages, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(LocaleLanguageBase(), c.base) << c.lcAll << "/" << c.lcMessages << "/" << c.lang;
    }
    setenv("LC_ALL", "ar_EG.UTF-8", 1);
    Create();
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(FG().LanguageBase, 100);
    EXPECT_EQ(FG().lblStatus->Caption(), LoadStr(100 + MsgCheckingWait));
    FG().Downloader->WaitFor();

    // START's frames are cut from the new language's strip on the next tick after a switch.
    FG().engBtnClick();
    QTest::qWait(100);
    TPngImage strip;
    FG().Pack.GetImage(57, strip);
    ASSERT_FALSE(FG().StartBtn->UpFrames().empty());
    EXPECT_EQ(FG().StartBtn->UpFrames()[0].Graphic().Image(), strip.Image().copy(0, 0, 162, 37));
    EXPECT_EQ(FG().StartBtn->size(), QSize(162, 37));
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
    };
    const QString failed = QString::fromStdU16String(FormatStr(LoadStr(MsgWebsiteFailed), WebsiteAddress));
    const Case cases[] = {
        {"a browser", "#!/bin/sh\necho \"$1\" > \"${0%/*}/opened\"\n", QStringLiteral("(no box)")},
        {"no browser", "#!/bin/sh\necho \"$1\" > \"${0%/*}/opened\"\nexit 3\n", failed},
        {"no opener", nullptr, failed},
    };
    for (const Case& c : cases) {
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
            EXPECT_EQ(ReadTextFile(bin + "/opened"), Utf16ToUtf8(WebsiteAddress) + "\n") << c.name;
        }
    }
    setenv("PATH", path.c_str(), 1);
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

} // namespace
