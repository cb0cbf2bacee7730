// The real updater as players without a mouse or without sight meet it, under Xvfb with
// openbox: what a screen reader reads over AT-SPI (a private accessibility bus and registry,
// read with Debian's python3-pyatspi), and a whole run driven by key presses alone
// (xdotool). Skipped when Xvfb, xdotool or the AT-SPI parts are not installed.
#include "tests/support/BackgroundProgram.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace {

const char* const Registry = "/usr/libexec/at-spi2-registryd";

// One object as a screen reader sees it.
struct Accessible {
    int depth = 0;
    std::string role;
    std::string name;
    std::string description;
    std::string states;
    std::string value;
    // On the screen, in the display's pixels.
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<Accessible> ParseDump(const std::string& dump)
{
    std::vector<Accessible> objects;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        fields.resize(7);
        Accessible object{std::stoi(fields[0]), fields[1], fields[2], fields[3], fields[4], fields[5]};
        std::sscanf(fields[6].c_str(), "%d,%d,%d,%d", &object.x, &object.y, &object.width, &object.height);
        objects.push_back(object);
    }
    return objects;
}

bool Has(const std::string& states, const std::string& state)
{
    std::istringstream words(states);
    for (std::string word; std::getline(words, word, ',');)
        if (word == state)
            return true;
    return false;
}

class UpdaterAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("Xvfb") || !OnPath("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        // Room for the window at twice its size.
        display = std::make_unique<VirtualDisplay>("2400x1400x24");
        if (!display->Started())
            GTEST_SKIP() << display->Missing();
        display->StartWindowManager();
        std::filesystem::create_directories(dir / "install");
        std::filesystem::create_directories(dir / "home");
    }

    // A release of the game (a script that leaves a mark when started), served; the
    // updater installed beside nothing yet.
    void Release(const std::vector<std::string>& options = {})
    {
        WriteTextFile(dir / "game/game", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
        std::filesystem::permissions(dir / "game/game", std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        WriteTextFile(dir / "game/readme.txt", Noise(3000, 1));
        PublishRelease(dir / "game", dir / "release", options);
        server = std::make_unique<ReleaseServer>(dir / "release");
        std::filesystem::copy_file(BuiltProgram("updater"), dir / "install/updater", std::filesystem::copy_options::overwrite_existing);
        const ProcessResult configured = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / "install/updater", "--server",
                                                     server->Url(), "--game", "game", "--skip-shortcut"});
        ASSERT_EQ(configured.exitCode, 0) << configured.errors;
    }

    std::unique_ptr<BackgroundProgram> StartUpdater(std::vector<std::string> environment)
    {
        environment.push_back("HOME=" + dir / "home");
        environment.push_back("DISPLAY=" + display->Name());
        environment.push_back("QT_QPA_PLATFORM=xcb");
        return std::make_unique<BackgroundProgram>(std::vector<std::string>{dir / "install/updater"}, dir / "install", environment);
    }

    // The updater's two windows once both are shown: the skin, then the controls.
    std::vector<std::string> Windows(const BackgroundProgram& updater)
    {
        std::vector<std::string> windows;
        WaitUntil(10000, [&] {
            const ProcessResult found = RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xdotool", "search", "--onlyvisible",
                                                    "--pid", std::to_string(updater.Pid()), "--name", "^Tervala$"});
            std::istringstream lines(found.output);
            windows.clear();
            for (std::string line; std::getline(lines, line);)
                windows.push_back(line);
            return windows.size() == 2;
        });
        if (windows.size() == 2
            && RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xprop", "-id", windows[0], "WM_TRANSIENT_FOR"})
                       .output.find("window id")
                != std::string::npos)
            std::swap(windows[0], windows[1]);
        return windows;
    }

    // Key presses to the window that has the focus, as a keyboard gives them.
    void Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> command{"/usr/bin/env", "DISPLAY=" + display->Name(), "xdotool", "key", "--delay", "80"};
        command.insert(command.end(), keys.begin(), keys.end());
        const ProcessResult pressed = RunProgram(command);
        ASSERT_EQ(pressed.exitCode, 0) << pressed.errors;
    }

    TempFolder dir;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<ReleaseServer> server;
};

// The accessibility bus and its registry, as a desktop session runs them, private to the test.
class ScreenReaderTest : public UpdaterAccessTest {
protected:
    void SetUp() override
    {
        UpdaterAccessTest::SetUp();
        if (IsSkipped())
            return;
        if (!std::filesystem::exists(Registry) || RunProgram({"/usr/bin/python3", "-c", "import pyatspi"}).exitCode != 0)
            GTEST_SKIP() << "at-spi2-core or python3-pyatspi is not installed";
        if (!DbusmockInstalled())
            GTEST_SKIP() << "python3-dbusmock is not installed";
        // The updater finds the accessibility bus as on a desktop, through the session's
        // launcher: the variable the test programs set to a bus where nothing answers goes.
        noDirectBus = std::make_unique<EnvironmentOverride>("AT_SPI_BUS_ADDRESS", std::nullopt);
        accessibility = std::make_unique<PrivateBus>();
        session = std::make_unique<PrivateBus>();
        system = std::make_unique<PrivateBus>();
        launcher = std::make_unique<FakeAccessibilityLauncher>(*session, *accessibility);
        registry = std::make_unique<BackgroundProgram>(std::vector<std::string>{Registry}, ".", BusEnvironment());
        ASSERT_TRUE(WaitUntil(10000, [&] { return accessibility->HasOwner("org.a11y.atspi.Registry"); })) << registry->Output();
    }

    std::vector<std::string> BusEnvironment() const
    {
        return {"AT_SPI_BUS_ADDRESS=" + accessibility->Address(), "DBUS_SESSION_BUS_ADDRESS=" + session->Address(),
                "DBUS_SYSTEM_BUS_ADDRESS=" + system->Address(), "DISPLAY=" + display->Name()};
    }

    ProcessResult Reader(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command{"/usr/bin/env"};
        const std::vector<std::string> environment = BusEnvironment();
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(), {"/usr/bin/python3", std::string(PROJECT_SOURCE_DIR) + "/tests/window/data/atspi.py", "updater"});
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunProgram(command);
    }

    // What the reader finds once condition holds for it (within ten seconds).
    std::vector<Accessible> DumpWhen(const std::function<bool(const std::vector<Accessible>&)>& condition, std::string& last)
    {
        std::vector<Accessible> objects;
        WaitUntil(10000, [&] {
            const ProcessResult dump = Reader({"dump"});
            last = dump.output + dump.errors;
            objects = ParseDump(dump.output);
            return condition(objects);
        });
        return objects;
    }

    static const Accessible* Find(const std::vector<Accessible>& objects, const std::string& name)
    {
        const auto found = std::find_if(objects.begin(), objects.end(), [&](const Accessible& a) { return a.name == name; });
        return found == objects.end() ? nullptr : &*found;
    }

    std::unique_ptr<PrivateBus> accessibility, session, system;
    std::unique_ptr<FakeAccessibilityLauncher> launcher;
    std::unique_ptr<EnvironmentOverride> noDirectBus;
    std::unique_ptr<BackgroundProgram> registry;
};

// With metered=ask on a connection NetworkManager calls metered, the start-up run asks
// first: the window and the question box are read, the box answered through the reader,
// and the settings box opened the same way.
TEST_F(ScreenReaderTest, EveryControlHasANameAndARoleInTheWindowsLanguage)
{
    Release();
    FakeNetworkManager manager(*system);
    manager.SetMetered(1);

    const struct {
        const char* language; // updater.ini's language line
        std::map<std::string, std::string> names; // name -> role
        const char* notNow;
        const char* settings;
        const char* waits;
    } languages[] = {
        {"",
         {{"Start the game", "push button"}, {"Full check", "push button"}, {"Soft check", "push button"},
          {"Website", "push button"}, {"Settings", "push button"}, {"Minimise", "push button"}, {"Close", "push button"},
          {"File progress", "progress bar"}, {"Total progress", "progress bar"}, {"Tervala", "frame"},
          {"Update available: 4 kB. You are on a metered connection.", "label"}, {"Download", "push button"},
          {"Not now", "push button"}},
         "Not now", "Settings", "The update waits: you are on a metered connection."},
        {"language=100\n",
         {{"ابدأ اللعبة", "push button"}, {"فحص كامل", "push button"}, {"فحص سريع", "push button"}, {"الموقع", "push button"},
          {"إغلاق", "push button"}, {"تصغير", "push button"}, {"تقدم الملف", "progress bar"}, {"تنزيل", "push button"},
          {"ليس الآن", "push button"}},
         "ليس الآن", nullptr, "التحديث ينتظر: أنت متصل بشبكة محدودة البيانات."},
    };
    for (const auto& language : languages) {
        std::filesystem::remove(dir / "install/readme.txt");
        WriteTextFile(dir / "install/updater.ini", std::string("[updater]\nmetered=ask\n") + language.language);
        // The toolkit finds the accessibility bus through the session's launcher, as on a
        // desktop.
        std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + session->Address(),
                                             "DBUS_SYSTEM_BUS_ADDRESS=" + system->Address()};
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        const auto updater = StartUpdater(environment);

        // The window with the question over it.
        std::string last;
        std::vector<Accessible> objects = DumpWhen([&](const auto& found) { return Find(found, language.notNow) != nullptr; }, last);
        for (const auto& [name, role] : language.names) {
            const Accessible* object = Find(objects, name);
            ASSERT_NE(object, nullptr) << language.language << ": nothing named " << name << "\n" << last;
            EXPECT_EQ(object->role, role) << name;
        }
        const auto status = std::find_if(objects.begin(), objects.end(), [](const Accessible& a) { return a.role == "status bar"; });
        ASSERT_NE(status, objects.end()) << last;
        // Whatever a player can see has a name to be read by.
        for (const Accessible& object : objects)
            if (Has(object.states, "showing") && object.role != "filler" && object.role != "image" && object.role != "scroll bar") {
                EXPECT_FALSE(object.name.empty()) << language.language << ": a " << object.role << " without a name\n" << last;
            }
        const std::string start = *language.language == 0 ? "Start the game" : "ابدأ اللعبة";
        EXPECT_FALSE(Has(Find(objects, start)->states, "enabled")) << "START waits for the run";

        // Not now, pressed through the reader: the run ends, START is enabled and has the focus.
        ASSERT_EQ(Reader({"press", language.notNow}).exitCode, 0);
        objects = DumpWhen(
            [&](const auto& found) { return Find(found, language.waits) && Find(found, start) && Has(Find(found, start)->states, "focused"); },
            last);
        const Accessible* waits = Find(objects, language.waits);
        ASSERT_NE(waits, nullptr) << last;
        EXPECT_EQ(waits->role, "status bar");
        const Accessible* startButton = Find(objects, start);
        ASSERT_NE(startButton, nullptr) << last;
        EXPECT_TRUE(Has(startButton->states, "enabled")) << startButton->states;
        EXPECT_TRUE(Has(startButton->states, "focused")) << startButton->states;
        EXPECT_FALSE(std::filesystem::exists(dir / "install/readme.txt")) << "Not now downloads nothing";

        // Tab walks on from START, Shift+Tab back.
        const std::string fullCheck = *language.language == 0 ? "Full check" : "فحص كامل";
        Keys({"Tab"});
        objects = DumpWhen([&](const auto& found) { return Find(found, fullCheck) && Has(Find(found, fullCheck)->states, "focused"); }, last);
        EXPECT_TRUE(Find(objects, fullCheck) && Has(Find(objects, fullCheck)->states, "focused")) << last;
        Keys({"shift+Tab"});
        objects = DumpWhen([&](const auto& found) { return Find(found, start) && Has(Find(found, start)->states, "focused"); }, last);
        EXPECT_TRUE(Find(objects, start) && Has(Find(objects, start)->states, "focused")) << last;

        if (language.settings) {
            ASSERT_EQ(Reader({"press", language.settings}).exitCode, 0);
            objects = DumpWhen([&](const auto& found) { return Find(found, "Speed limit (MB/s, 0 for none)") || Find(found, "OK"); }, last);
            for (const auto& [name, role] : std::map<std::string, std::string>{{"OK", "push button"},
                                                                                 {"Cancel", "push button"},
                                                                                 {"Ask before downloading on a metered connection", "check box"},
                                                                                 {"Download at full speed from", "check box"}}) {
                const Accessible* object = Find(objects, name);
                ASSERT_NE(object, nullptr) << "nothing named " << name << "\n" << last;
                EXPECT_EQ(object->role, role) << name;
            }
        }
        updater->Stop();
    }
}

// At the scales of high-DPI screens (1.5 by QT_SCALE_FACTOR, 2 by the desktop's Xft.dpi of 192)
// the skin, its
// controls, their hit areas and the text grow together: the window on the screen is the
// layout scaled, every control keeps its place in the layout (a screen reader is told the
// layout's rectangles), the window's picture is the picture at 1 scaled (nothing clipped or
// left behind), and a click at a control's scaled place presses it.
TEST_F(ScreenReaderTest, AtEveryScaleTheControlsScaleWithTheWindow)
{
    Release();
    const char* const controls[] = {"Start the game", "Full check",    "Soft check",     "Website", "Settings",
                                    "Minimise",       "Close",         "File progress",  "Total progress"};
    struct Rect {
        int x, y, width, height;
        bool operator==(const Rect&) const = default;
    };
    std::map<std::string, Rect> atOne;
    std::string pictureAtOne;
    for (const double scale : {1.0, 1.5, 2.0}) {
        std::filesystem::remove(dir / "install/readme.txt");
        char factor[16];
        std::snprintf(factor, sizeof factor, "%g", scale);
        std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + session->Address(),
                                             "DBUS_SYSTEM_BUS_ADDRESS=" + system->Address(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
        if (scale == 1.5)
            environment.push_back("QT_SCALE_FACTOR=1.5");
        // The desktop's resources, as xrdb leaves them on the root window.
        const ProcessResult resources = RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xprop", "-root", "-f",
                                                    "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                                                    scale == 2.0 ? "Xft.dpi:\t192\n" : "Xft.dpi:\t96\n"});
        ASSERT_EQ(resources.exitCode, 0) << resources.errors;
        const auto updater = StartUpdater(environment);
        const std::vector<std::string> windows = Windows(*updater);
        ASSERT_EQ(windows.size(), 2u) << updater->Output();
        // Once the run is done and START shows one frame of its strip.
        std::string last;
        const std::vector<Accessible> objects = DumpWhen(
            [](const auto& found) {
                const Accessible* start = Find(found, "Start the game");
                return Find(found, "You may start the game") && start && start->height < 100;
            },
            last);
        const auto controlsAt = std::find_if(objects.begin(), objects.end(), [](const Accessible& a) { return a.name == "Close"; });
        ASSERT_NE(controlsAt, objects.end()) << factor << "\n" << last;
        const auto frame = std::find_if(std::make_reverse_iterator(controlsAt), objects.rend(),
                                        [](const Accessible& a) { return a.role == "frame"; });
        ASSERT_NE(frame, objects.rend()) << last;

        // The controls' window on the screen, in the display's pixels.
        const std::string info = RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xwininfo", "-id", windows[1]}).output;
        const auto field = [&](const std::string& name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size()));
        };
        const int left = field("Absolute upper-left X:"), top = field("Absolute upper-left Y:");
        EXPECT_EQ(field("Width:"), std::lround(1050 * scale)) << factor;
        EXPECT_EQ(field("Height:"), std::lround(545 * scale)) << factor;

        for (const char* name : controls) {
            const Accessible* control = Find(objects, name);
            ASSERT_NE(control, nullptr) << name << "\n" << last;
            const Rect rect{control->x - frame->x, control->y - frame->y, control->width, control->height};
            if (scale == 1.0)
                atOne[name] = rect;
            else
                EXPECT_EQ(rect, atOne[name]) << name << " at " << factor;
        }

        // The window's picture, brought back to the size at 1.
        const std::string shot = dir / (std::string("window-") + factor + ".png");
        const std::string geometry =
            std::to_string(field("Width:")) + "x" + std::to_string(field("Height:")) + "+" + std::to_string(left) + "+" + std::to_string(top);
        const ProcessResult grabbed = RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "import", "-window", "root", "-crop", geometry,
                                                  "+repage", "-resize", "1050x545!", shot});
        ASSERT_EQ(grabbed.exitCode, 0) << grabbed.errors;
        if (scale == 1.0) {
            pictureAtOne = shot;
        } else {
            // The mean difference of the two pictures, 0 to 1: small where only the finer
            // drawing of edges and letters differs, large where anything moved or was cut off.
            const ProcessResult compared = RunProgram({"/usr/bin/env", "compare", "-metric", "MAE", pictureAtOne, shot, "null:"});
            const size_t open = compared.errors.find('(');
            ASSERT_NE(open, std::string::npos) << compared.errors;
            EXPECT_LT(std::stod(compared.errors.substr(open + 1)), 0.03) << factor << ": " << compared.errors;
        }

        // A click in the middle of the Settings words, where they are at this scale, opens
        // the settings box; Escape closes it.
        const Rect& settings = atOne["Settings"];
        const long x = left + std::lround((settings.x + settings.width / 2.0) * scale);
        const long y = top + std::lround((settings.y + settings.height / 2.0) * scale);
        RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        const std::vector<Accessible> opened = DumpWhen([](const auto& found) { return Find(found, "OK") != nullptr; }, last);
        EXPECT_NE(Find(opened, "OK"), nullptr) << factor << ": the click missed\n" << last;
        updater->Stop();
    }
}

// With an @2x set in the executable (pngpack takes skin@2x.png beside the skin), a screen of
// twice the pixels draws the skin from it: the updater's own pack is given a skin@2x that
// is the skin enlarged with a magenta square in the NEWS frame, which shows at 2 only.
TEST_F(UpdaterAccessTest, AtTwiceTheScaleTheSkinComesFromTheAt2xSet)
{
    Release();
    const std::string pack = dir / "pack";
    std::filesystem::create_directories(pack);
    const std::string pngpack = BuiltProgram("Tools/pngpack/pngpack");
    ASSERT_EQ(RunProgram({pngpack, "--extract", dir / "install/updater", pack}).exitCode, 0);
    // The square covers the skin's (280..320, 240..280).
    const ProcessResult large = RunProgram({"/usr/bin/env", "convert", pack + "/-1.png", "-resize", "200%", "-fill", "#ff00ff", "-draw",
                                            "rectangle 560,480 640,560", pack + "/-1@2x.png"});
    ASSERT_EQ(large.exitCode, 0) << large.errors;
    std::vector<std::string> into{pngpack, "--into", dir / "install/updater"};
    for (const auto& file : std::filesystem::directory_iterator(pack)) {
        const std::string name = file.path().filename().string();
        if (name.find("@2x") == std::string::npos)
            into.push_back(name.substr(0, name.size() - 4) + "=" + file.path().string());
    }
    const ProcessResult stored = RunProgram(into);
    ASSERT_EQ(stored.exitCode, 0) << stored.errors;

    for (const int dpi : {96, 192}) {
        ASSERT_EQ(RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                              "RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(dpi) + "\n"})
                      .exitCode,
                  0);
        const auto updater = StartUpdater({});
        const std::vector<std::string> windows = Windows(*updater);
        ASSERT_EQ(windows.size(), 2u) << updater->Output();
        const std::string info = RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xwininfo", "-id", windows[0]}).output;
        const auto field = [&](const std::string& name) { return std::stoi(info.substr(info.find(name) + name.size())); };
        const int scale = dpi / 96;
        const std::string point = "1x1+" + std::to_string(field("Absolute upper-left X:") + 300 * scale) + "+"
            + std::to_string(field("Absolute upper-left Y:") + 260 * scale);
        std::string pixel;
        WaitUntil(5000, [&] {
            pixel = RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "import", "-window", "root", "-crop", point, "-depth", "8", "txt:-"}).output;
            return pixel.find("#FF00FF") != std::string::npos;
        });
        EXPECT_EQ(pixel.find("#FF00FF") != std::string::npos, dpi == 192) << dpi << ": " << pixel;
        updater->Stop();
    }
}

// Start, a failure's Try again, the update and START, with key presses alone: the server
// has no list at first (it answers 404); it has one again while the box asks.
TEST_F(UpdaterAccessTest, TheWholeRunWithoutAMouse)
{
    Release();
    const std::string list = dir / "release/files.xml";
    const std::string kept = dir / "files.xml";
    std::filesystem::rename(list, kept);

    const auto updater = StartUpdater({});
    // The two windows and the failure's box, captioned with the product's name as the
    // windows are (the box may be up before the windows are seen alone): Try again is its
    // first button, pressed by Enter.
    ASSERT_TRUE(WaitUntil(20000, [&] {
        const std::string found = RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xdotool", "search", "--onlyvisible",
                                              "--pid", std::to_string(updater->Pid()), "--name", "^Tervala$"})
                                      .output;
        return std::count(found.begin(), found.end(), '\n') == 3;
    })) << updater->Output();
    std::filesystem::rename(kept, list);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Keys({"Return"});
    // The run installs the file, START takes the focus; Enter starts the game, and the
    // updater closes.
    ASSERT_TRUE(WaitUntil(20000, [&] { return std::filesystem::exists(dir / "install/readme.txt"); })) << updater->Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Keys({"Return"});
    EXPECT_TRUE(WaitUntil(10000, [&] { return std::filesystem::exists(dir / "install/started"); })) << updater->Output();
    EXPECT_EQ(updater->WaitForExit(10000), std::optional<int>(0)) << updater->Output();
}

// A start without any box: the keyboard is the controls' from the start, and once the run is
// done Tab, Shift+Tab and Enter start the game; so it is after the player clicked the skin
// (the window manager gives the keyboard to the skin's window, which hands it on).
TEST_F(UpdaterAccessTest, TheKeyboardIsTheControlsFromTheStart)
{
    Release();
    for (const bool skinActivated : {false, true}) {
        std::filesystem::remove(dir / "install/readme.txt");
        std::filesystem::remove(dir / "install/started");
        const auto updater = StartUpdater({});
        const std::vector<std::string> windows = Windows(*updater);
        ASSERT_EQ(windows.size(), 2u) << updater->Output();
        ASSERT_TRUE(WaitUntil(20000, [&] { return std::filesystem::exists(dir / "install/readme.txt"); })) << updater->Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (skinActivated)
            RunProgram({"/usr/bin/env", "DISPLAY=" + display->Name(), "xdotool", "windowactivate", "--sync", windows[0]});
        Keys({"Tab", "shift+Tab", "Return"});
        EXPECT_TRUE(WaitUntil(10000, [&] { return std::filesystem::exists(dir / "install/started"); }))
            << skinActivated << updater->Output();
        EXPECT_EQ(updater->WaitForExit(10000), std::optional<int>(0)) << updater->Output();
    }
}

} // namespace
