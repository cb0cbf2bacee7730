// The two windows in this test program, which carries the updater's default resources and
// settings (see CMakeLists.txt), on the offscreen platform.
#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Platform/Strings.h"
#include "Platform/qt/Application.h"
#include "Platform/qt/PumpWakeUp.h"
#include "Units/window/MainWndSkin.h"
#include "Units/engine/Settings.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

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
        application = std::make_unique<TApplication>(argc, argv);
        pump = std::make_unique<TPumpWakeUp>();
    }

    static void TearDownTestSuite()
    {
        pump.reset();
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
        foreground = CreateForm(MainFormFG);
    }

    void TearDown() override
    {
        foreground.reset();
        skin.reset();
    }

    TMainForm& FG() { return *foreground; }

    static inline int argc = 1;
    static inline char name[] = "MainWndTest";
    static inline char* argv[] = {name, nullptr};
    static inline std::unique_ptr<TApplication> application;
    static inline std::unique_ptr<TPumpWakeUp> pump;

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
    EXPECT_EQ(boxes.shown, std::vector<String>{u"Error: The update list is not signed by the publisher."});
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
    status.SetCaption(LoadStr(100 + MsgDownloading) + u"data/map 1.bin");
    fg.engBtnClick();
    EXPECT_EQ(status.Caption(), u"Downloading data/map 1.bin");
    fg.secondlangBtnClick();
    EXPECT_EQ(status.Caption(), LoadStr(100 + MsgDownloading) + u"data/map 1.bin");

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

} // namespace
