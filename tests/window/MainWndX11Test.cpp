// The two windows on a real X server (Xvfb started by the test), where a window manager
// (openbox) or a compositing manager (picom) matters: both are started and stopped by the
// tests. Skipped when Xvfb is not installed. The program carries the updater's default
// resources and settings (see CMakeLists.txt).
#include "Units/window/MainWnd.h"

#include "Platform/Strings.h"
#include "Platform/qt/Compositor.h"
#include "Units/engine/run/Settings.h"
#include "Units/window/MainWndPlacement.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestApplication.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

// Pixels of the region.
int64_t Area(const QRegion& region)
{
    // The rectangles of a QRegion do not overlap, so their sizes add up to the area without
    // counting a pixel twice. The width is widened to 64 bits before the multiplication; an empty
    // region gives 0.
    int64_t area = 0;
    for (const QRect& rect : region)
        area += int64_t{rect.width()} * rect.height();
    return area;
}

// Pixels of the picture that are neither transparent nor opaque.
int Translucent(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Alpha 0 and 255 both count as hard pixels; only 1 to 254 needs something to blend
            // it. A null picture has height 0, so the result is 0.
            const int alpha = qAlpha(picture.pixel(x, y));
            count += alpha > 0 && alpha < 255 ? 1 : 0;
        }
    return count;
}

// One X server and one Qt application serve a whole suite, while the two windows, the temporary
// folder and any window manager or compositor belong to a single test. Tests start the managers
// they need; TearDown takes them away, so each test begins on a bare server.
class X11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        display = std::make_unique<VirtualDisplay>();
        // Without a server the application stays null. SetUp then skips every test, so nothing
        // goes on to use it.
        if (!display->Started())
            return;
        // Qt picks its platform plugin and display when the application object is constructed, so
        // the environment has to be complete before that. The last argument 1 replaces values
        // inherited from the developer's own session.
        setenv("DISPLAY", display->Name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        UseNoSessionBus();
        application = std::make_unique<WindowApplication>("MainWndX11Test");
    }

    static void TearDownTestSuite()
    {
        // The application holds a connection to the X server, so it goes before the display that
        // runs the server.
        application.reset();
        display.reset();
    }

    void SetUp() override
    {
        // GTEST_SKIP returns from this function only. A derived SetUp has to ask IsSkipped()
        // before it goes on.
        if (!display->Started())
            GTEST_SKIP() << "no virtual X server: " << display->Missing();
    }

    void TearDown() override
    {
        // The windows go in the reverse order of their creation, and before the managers stop, so
        // they do not react to that change. TearDown also runs after a skip, hence the check of
        // Started() below.
        foreground.reset();
        skin.reset();
        if (display->Started()) {
            display->StopCompositor();
            display->StopWindowManager();
        }
    }

    // Both windows, shown. The start-up run cannot reach its server; it keeps trying while
    // the test goes on, and is stopped with the windows.
    void Create()
    {
        skin = CreateForm(MainForm);
        AppSettings.serverUrl = u"http://127.0.0.1:9/";
        foreground = CreateForm(MainFormFG);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(skin.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(foreground.get()));
    }

    // These statics are shared with the derived fixtures. SetUpTestSuite runs once for each suite
    // and fills them anew after the previous suite has emptied them.
    static inline std::unique_ptr<VirtualDisplay> display;
    static inline std::unique_ptr<WindowApplication> application;

    TempFolder dir;
    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
};

TEST_F(X11Test, ACompositorStartingAndStoppingWhileTheWindowIsOpenRebuildsTheSkin)
{
    Create();
    ASSERT_FALSE(CompositorRunning());
    // The shape built without a compositor is the reference: it must be left when one starts and
    // matched exactly when it stops.
    const QRegion fallback = skin->Shape;
    EXPECT_EQ(Translucent(skin->SkinBitmap), 0) << "nothing would blend them";

    // The second round shows that the skin still follows after it has gone back to the fallback
    // once.
    for (int round = 0; round < 2; ++round) {
        display->StartCompositor();
        // The compositor being noticed and the skin being rebuilt are separate events, so the wait
        // asks for both. qWaitFor keeps processing events meanwhile, without which neither would
        // reach the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return CompositorRunning() && skin->Shape != fallback; }, 10000)) << round;
        EXPECT_GT(Area(skin->Shape), Area(fallback)) << "the soft edges and the shadow";
        EXPECT_GT(Translucent(skin->SkinBitmap), 0);

        display->StopCompositor();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !CompositorRunning() && skin->Shape == fallback; }, 10000)) << round;
        EXPECT_EQ(Translucent(skin->SkinBitmap), 0) << "no black halo";
    }
}

TEST_F(X11Test, TheSkinFollowsAWindowManagerMoveOfTheControls)
{
    display->StartWindowManager();
    Create();
    // The target is relative to where the window manager put the controls, so it differs from the
    // present place in both directions: from (200, 100) it would be (140, 140).
    const QPoint target = foreground->pos() + QPoint(-60, 40);
    std::ostringstream id;
    // The stream writes the window id as a decimal number, which xdotool accepts.
    id << foreground->winId();
    const ProcessResult moved = RunProgram({"/usr/bin/env", "xdotool", "windowmove", id.str(), std::to_string(target.x()),
                                            std::to_string(target.y())});
    ASSERT_EQ(moved.exitCode, 0) << moved.errors;
    // The skin and the controls share one origin, so both must report the same target. Only the
    // controls were moved from outside; the skin has to follow by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return foreground->pos() == target && skin->pos() == target; }, 5000))
        << "controls at " << foreground->pos().x() << "," << foreground->pos().y() << ", skin at " << skin->pos().x() << ","
        << skin->pos().y();
}

TEST_F(X11Test, MinimiseNeedsAWindowManager)
{
    Create();
    ASSERT_FALSE(WindowManagerRunning());
    foreground->MinBtnClick();
    // That nothing happens cannot be waited for as a condition, so events are processed for a
    // fixed 300 ms before the state is checked.
    QTest::qWait(300);
    EXPECT_FALSE(skin->isMinimized()) << "nobody would bring it back";
    EXPECT_TRUE(foreground->isVisible());

    display->StartWindowManager();
    // The second click is only meaningful once this process sees the window manager; a click
    // before that would be treated like the first one.
    ASSERT_TRUE(QTest::qWaitFor([] { return WindowManagerRunning(); }, 5000));
    foreground->MinBtnClick();
    // Only the skin is iconified; the controls are hidden along with it. BringToFront has to undo
    // both.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Iconified(*skin) && foreground->isHidden(); }, 5000));
    BringToFront();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !skin->isMinimized() && foreground->isVisible(); }, 5000));
}

// The real updater, installed in a folder of its own and started as a player would.
class UpdaterProcessTest : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        // The base class may have skipped the test, and its return does not end this function.
        // Without this check the setup would go on to publish and copy for nothing.
        if (IsSkipped())
            return;
        WriteTextFile(dir / "game/readme.txt", "hello");
        PublishRelease(dir / "game", dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release");
        std::filesystem::create_directories(dir / "install");
        std::filesystem::create_directories(dir / "home");
        // Both programs are copied and then configured in place with the address of this test's
        // server, so the server has to exist first. The built originals stay untouched.
        for (const char* program : {"updater", "updater-cli"}) {
            std::filesystem::copy_file(BuiltProgram(program), dir / (std::string("install/") + program));
            const ProcessResult configured = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / (std::string("install/") + program),
                                                         "--server", server->Url(), "--game", "game", "--skip-shortcut"});
            ASSERT_EQ(configured.exitCode, 0) << configured.errors;
        }
    }

    // On the suite's display unless environment names another.
    std::unique_ptr<BackgroundProgram> Start(const std::string& program, const std::vector<std::string>& environment = {})
    {
        // The home folder lies inside the test's temporary folder, so what the updater keeps under
        // HOME neither reaches the real home nor carries over to another test.
        std::vector<std::string> env{"HOME=" + dir / "home"};
        // DISPLAY is added only if the caller names none, so the list never holds two entries for
        // it.
        if (std::none_of(environment.begin(), environment.end(), [](const std::string& entry) { return entry.starts_with("DISPLAY="); }))
            env.push_back("DISPLAY=" + display->Name());
        env.insert(env.end(), environment.begin(), environment.end());
        return std::make_unique<BackgroundProgram>(std::vector<std::string>{dir / ("install/" + program)}, dir / "install", env);
    }

    // The process's windows named Tervala once both are shown: the skin, then the controls
    // (the one transient for another).
    std::vector<std::string> Windows(const BackgroundProgram& updater)
    {
        std::vector<std::string> windows;
        WaitUntil(10000, [&] {
            const ProcessResult found = RunProgram({"/usr/bin/env", "xdotool", "search", "--onlyvisible", "--pid",
                                                    std::to_string(updater.Pid()), "--name", "^Tervala$"});
            std::istringstream lines(found.output);
            // Each poll starts from an empty list, so ids from an earlier poll do not pile up. On
            // a timeout the last list is returned as it is; callers check for size 2.
            windows.clear();
            for (std::string line; std::getline(lines, line);)
                windows.push_back(line);
            return windows.size() == 2;
        });
        // The order of the search result is not relied on. xprop prints "window id" only if the
        // property is set, so a first window that has it is the controls and changes places with
        // the skin.
        if (windows.size() == 2
            && RunProgram({"/usr/bin/env", "xprop", "-id", windows[0], "WM_TRANSIENT_FOR"}).output.find("window id") != std::string::npos)
            std::swap(windows[0], windows[1]);
        return windows;
    }

    // "IsViewable", "IsUnMapped"... and the window's place on the screen, as xwininfo tells.
    static std::string MapState(const std::string& window)
    {
        return Field(RunProgram({"/usr/bin/env", "xwininfo", "-id", window}).output, "Map State:");
    }

    static QPoint Place(const std::string& window)
    {
        const std::string info = RunProgram({"/usr/bin/env", "xwininfo", "-id", window}).output;
        return {std::stoi(Field(info, "Absolute upper-left X:")), std::stoi(Field(info, "Absolute upper-left Y:"))};
    }

    static std::string Field(const std::string& info, const std::string& name)
    {
        // With "  Map State: IsViewable" the name is found at 2 and ends before 12, the space is
        // skipped, and the text from 13 up to the line end is "IsViewable". A missing name gives
        // an empty string, on which the std::stoi in Place throws and fails the test.
        const size_t at = info.find(name);
        if (at == std::string::npos)
            return std::string();
        const size_t start = info.find_first_not_of(' ', at + name.size());
        return info.substr(start, info.find('\n', start) - start);
    }

    // As a member of the derived class it is destroyed before the base's dir, so the server is
    // gone before the folder it serves.
    std::unique_ptr<ReleaseServer> server;
};

TEST_F(UpdaterProcessTest, ClosingEitherWindowThroughTheWindowManagerEndsTheProgram)
{
    display->StartWindowManager();
    // Index 1 is the controls and 0 the skin, as Windows() orders them. Each turn starts a new
    // process, since the previous one has ended.
    for (const size_t which : {size_t{1}, size_t{0}}) {
        const char* const name = which == 1 ? "the controls" : "the skin";
        const auto updater = Start("updater");
        const std::vector<std::string> windows = Windows(*updater);
        ASSERT_EQ(windows.size(), 2u) << name << updater->Output();
        // With --sync xdotool waits until the window is active before it sends the keys; otherwise
        // Alt+F4 could go to the other window.
        const ProcessResult closed = RunProgram({"/usr/bin/env", "xdotool", "windowactivate", "--sync", windows[which], "key", "alt+F4"});
        EXPECT_EQ(closed.exitCode, 0) << closed.errors;
        EXPECT_EQ(updater->WaitForExit(5000), std::optional<int>(0)) << name << ": " << updater->Output();
    }
}

TEST_F(UpdaterProcessTest, OneUpdaterPerFolder)
{
    // The suite runs without a session bus, so the two updaters get a private one through their
    // environment to find each other.
    SessionBus bus;
    const std::string busAddress = "DBUS_SESSION_BUS_ADDRESS=" + bus.Address();
    const auto first = Start("updater", {busAddress});
    ASSERT_EQ(Windows(*first).size(), 2u) << first->Output();

    // A second window hands over to the first.
    const auto second = Start("updater", {busAddress});
    EXPECT_EQ(second->WaitForExit(5000), std::optional<int>(0)) << second->Output();
    // A timeout of 0 only asks: an empty optional means the process is still running.
    EXPECT_FALSE(first->WaitForExit(0)) << "the first one stays";

    // The command-line program is not given the bus address and is still turned away, so the
    // refusal does not depend on the hand-over between windows.
    const ProcessResult cli = RunProgram({dir / "install/updater-cli"}, dir / "install");
    EXPECT_EQ(cli.exitCode, 1);
    EXPECT_NE((cli.output + cli.errors).find("Another updater is running in this folder."), std::string::npos)
        << cli.output << cli.errors;
    EXPECT_FALSE(first->WaitForExit(0));
}

// Iconified with the skin's "_" and brought back as a player would, with a compositing
// manager running (whose timing once left the controls remembered as minimised, so that
// showing them iconified both windows again at once): both windows come back where they
// were, and stay.
TEST_F(UpdaterProcessTest, EveryWayBackRestoresBothWindowsAfterMinimising)
{
    SessionBus bus;
    const std::string busAddress = "DBUS_SESSION_BUS_ADDRESS=" + bus.Address();
    display->StartWindowManager();
    display->StartCompositor();
    ASSERT_TRUE(QTest::qWaitFor([] { return CompositorRunning(); }, 10000));
    const auto updater = Start("updater", {busAddress});
    const std::vector<std::string> windows = Windows(*updater);
    ASSERT_EQ(windows.size(), 2u) << updater->Output();
    // Both windows share this origin; it is the base for the click below and the place they must
    // return to.
    const QPoint place = Place(windows[0]);
    ASSERT_EQ(Place(windows[1]), place);

    struct Way {
        const char* name;
        std::function<void()> restore;
    };
    const Way ways[] = {
        {"the taskbar (_NET_ACTIVE_WINDOW)", [&] { RunProgram({"/usr/bin/env", "xdotool", "windowactivate", windows[0]}); }},
        {"Alt+Tab", [&] { RunProgram({"/usr/bin/env", "xdotool", "key", "alt+Tab"}); }},
        {"a second start", [&] { EXPECT_EQ(Start("updater", {busAddress})->WaitForExit(10000), std::optional<int>(0)); }},
    };
    const auto both = [&](const char* state) {
        return MapState(windows[0]) == state && MapState(windows[1]) == state;
    };
    // Going round twice also tries each way after the others, including the first way after the
    // last.
    for (int round = 0; round < 2; ++round)
        for (const Way& way : ways) {
            // The button is given relative to the skin's corner: with the skin at (100, 50) the
            // click lands at (667, 165). It is correct in every turn only as long as the windows
            // return to the same place.
            const QPoint minimise = place + QPoint(553 + 14, 104 + 11);
            RunProgram({"/usr/bin/env", "xdotool", "mousemove", std::to_string(minimise.x()), std::to_string(minimise.y()),
                        "click", "1"});
            // Both windows must be seen unmapped first. Otherwise the check after restoring could
            // pass on the state from before the click.
            ASSERT_TRUE(WaitUntil(5000, [&] { return both("IsUnMapped"); })) << way.name << " " << round;
            way.restore();
            EXPECT_TRUE(WaitUntil(5000, [&] { return both("IsViewable"); })) << way.name << " " << round;
            // The window manager answered a wrong request within milliseconds; a moment
            // later both are still there.
            QTest::qWait(500);
            EXPECT_TRUE(both("IsViewable")) << way.name << " " << round;
            EXPECT_EQ(Place(windows[0]), place) << way.name;
            EXPECT_EQ(Place(windows[1]), place) << way.name;
        }
}

// On a screen narrower than the skin the controls open whole; the art runs off the edge.
TEST_F(UpdaterProcessTest, OnAnEightHundredBySixHundredScreenEveryControlIsOnIt)
{
    VirtualDisplay small("800x600x24");
    ASSERT_TRUE(small.Started()) << small.Missing();
    small.StartWindowManager();
    const auto updater = Start("updater", {"DISPLAY=" + small.Name()});
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitUntil(10000, [&] {
        // Windows() asks the suite's display, so the search is repeated here with DISPLAY set for
        // the small screen.
        const ProcessResult found = RunProgram({"/usr/bin/env", "DISPLAY=" + small.Name(), "xdotool", "search", "--onlyvisible",
                                                "--pid", std::to_string(updater->Pid()), "--name", "^Tervala$"});
        std::istringstream lines(found.output);
        windows.clear();
        for (std::string line; std::getline(lines, line);)
            windows.push_back(line);
        return windows.size() == 2;
    })) << updater->Output();
    for (const std::string& window : windows) {
        const std::string info = RunProgram({"/usr/bin/env", "DISPLAY=" + small.Name(), "xwininfo", "-id", window}).output;
        const QPoint place(std::stoi(Field(info, "Absolute upper-left X:")), std::stoi(Field(info, "Absolute upper-left Y:")));
        // contains() wants the whole rectangle inside the screen. ControlsArea is relative to the
        // window, so it is moved by the window's place, whose x is negative here.
        EXPECT_TRUE(QRect(0, 0, 800, 600).contains(ControlsArea.translated(place))) << place.x() << "," << place.y();
        EXPECT_LT(place.x(), 0) << "the skin is wider than the screen";
    }
}

struct BrokenWindowBuild {
    const char* name;
    const char* program; // a built program, or a script's text
};

class BrokenNewWindowTest : public UpdaterProcessTest, public ::testing::WithParamInterface<BrokenWindowBuild> {};

// The window hands over to a new updater that cannot start: the script puts the window
// back by itself, and the previous updater's windows are shown again.
TEST_P(BrokenNewWindowTest, PreviousWindowIsBack)
{
    const std::string program = GetParam().program;
    // A parameter starting with "#!" is the text of a script and is written out; anything else
    // names a built program to copy.
    if (program.starts_with("#!"))
        WriteTextFile(dir / "game/updater", program);
    else
        std::filesystem::copy_file(BuiltProgram(program), dir / "game/updater");
    // The release needs an executable updater, and a script written as a text file is not one yet.
    std::filesystem::permissions(dir / "game/updater", std::filesystem::perms::owner_all);
    // This publishes again into the folder the server already serves, so the installed updater
    // finds a new build of itself.
    PublishRelease(dir / "game", dir / "release", {"--self", "updater", "--no-packs"});
    const std::string previous = ReadTextFile(dir / "install/updater");
    // Two seconds, unless SELF_TRIAL_TEST_SECONDS asks for more (bench/self-trial.sh).
    const char* const trialText = std::getenv("SELF_TRIAL_TEST_SECONDS");
    // Unset gives 2 seconds. Text that is not a number makes atoi return 0, which is raised to 1,
    // as are negative values.
    const int trial = trialText ? std::max(1, std::atoi(trialText)) : 2;
    const auto updater = Start("updater", {"TERVALA_UPDATER_TRIAL_SECONDS=" + std::to_string(trial), "XDG_STATE_HOME=" + dir / "state"});
    // The script's polite request ends it, as the window asked.
    EXPECT_TRUE(updater->WaitForExit(20000).has_value()) << updater->Output();
    const auto handedOver = std::chrono::steady_clock::now();
    // The updater that runs now is another process of the same file.
    pid_t back = 0;
    ASSERT_TRUE(WaitUntil((trial + 20) * 1000, [&] {
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code error;
            // Entries without a readable exe link, such as non-process files or other users'
            // processes, set the error and are passed over. /proc/self leads to the test program,
            // so it does not match either.
            if (std::filesystem::read_symlink(entry.path() / "exe", error).string() == dir / "install/updater" && !error &&
                entry.path().filename().string() != std::to_string(updater->Pid()))
                back = std::stoi(entry.path().filename().string());
        }
        return back != 0;
    }));
    const bool shown = WaitUntil(20000, [&] {
        const ProcessResult found = RunProgram({"/usr/bin/env", "xdotool", "search", "--onlyvisible", "--pid", std::to_string(back),
                                                "--name", "^Tervala$"});
        // xdotool prints one id per line, so two line ends mean both windows are shown.
        return std::count(found.output.begin(), found.output.end(), '\n') >= 2;
    });
    // Its run has settled the switch (it may show its windows a moment before).
    const bool settled = WaitUntil(10000, [&] { return !std::filesystem::exists(dir / "install/.updater;self-update"); });
    std::printf("new window: %-18s previous window shown after %5.1f s (trial %d s)\n", GetParam().name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - handedOver).count(), trial);
    // This process was not started through BackgroundProgram, so it is ended by its id. Signal 0
    // sends nothing and only tells whether the process still exists; the results are judged after
    // that, once it no longer touches the folder.
    kill(back, SIGTERM);
    WaitUntil(10000, [&] { return kill(back, 0) != 0; });
    EXPECT_TRUE(shown) << GetParam().name;
    EXPECT_TRUE(settled);
    EXPECT_EQ(ReadTextFile(dir / "install/updater"), previous);
    EXPECT_FALSE(std::filesystem::exists(dir / "install/updater.new"));
    EXPECT_TRUE(std::filesystem::exists(dir / "state/tervala-updater")) << "the build is refused from now on";
}

// The name becomes the end of the test's name, so it may hold only letters, digits and
// underscores. One build exits at once; the other is a real program run in the updater's place.
INSTANTIATE_TEST_SUITE_P(Builds, BrokenNewWindowTest,
                         ::testing::Values(BrokenWindowBuild{"ExitThreeAtStart", "#!/bin/sh\nexit 3\n"},
                                           BrokenWindowBuild{"WindowButNoList", "tests/window/trial-window-only"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
