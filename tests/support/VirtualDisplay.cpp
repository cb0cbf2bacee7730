/*
 * Looks for an unused display number, runs Xvfb on it and lets a test start and stop openbox and
 * picom there. When a program is missing or no server comes up, the constructor does not throw but
 * leaves FServer null and the reason in FMissing. FName is set together with FServer, and both
 * managers get their DISPLAY from it, so they need a started server.
 */
#include "tests/support/VirtualDisplay.h"

#include "tests/support/ReleaseServer.h"

#include <filesystem>
#include <stdexcept>

namespace {

bool Answers(const std::string& display)
{
    return RunProgram({"/usr/bin/env", "xdpyinfo", "-display", display}).exitCode == 0;
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen)
{
    for (const char* program : {"Xvfb", "xdpyinfo"}) {
        if (!OnPath(program)) {
            FMissing = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
            return;
        }
    }
    // Tests running side by side can draw the same free number: the second Xvfb ends at once
    // (the first holds the lock), and the next number is tried. A display counts as ours only
    // while our Xvfb still runs, so the other's server never passes for it.
    std::string output;
    for (int number = 90; number < 190; ++number) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))
            || std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        const std::string name = ":" + std::to_string(number);
        auto server = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        const auto runs = [&] { return !server->WaitForExit(0); };
        // The wait ends when our server has exited or when the display answers. The second runs()
        // comes after the answer, because another test's server may have given it while ours was
        // ending.
        const bool settled = WaitUntil(10000, [&] { return !runs() || (Answers(name) && runs()); });
        output = server->Output();
        if (runs()) {
            // A server that runs but never answered ends the search, as each further number could
            // cost the same full wait.
            if (!settled)
                break;
            FName = name;
            FServer = std::move(server);
            return;
        }
    }
    FMissing = "Xvfb did not start: " + output;
}

VirtualDisplay::~VirtualDisplay()
{
    // The display's clients end before the server they are connected to.
    FCompositor.reset();
    FWindowManager.reset();
    FServer.reset();
}

void VirtualDisplay::StartWindowManager()
{
    FWindowManager = std::make_unique<BackgroundProgram>(std::vector<std::string>{"openbox", "--sm-disable"}, ".", Environment());
    // A window manager that follows the EWMH convention sets this property on the root window, and
    // xprop prints "window id" only when it is there.
    const bool ready = WaitUntil(10000, [&] {
        const ProcessResult root = RunProgram({"/usr/bin/env", "DISPLAY=" + FName, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        return root.output.find("window id") != std::string::npos;
    });
    if (!ready)
        throw std::runtime_error("openbox did not start: " + FWindowManager->Output());
}

void VirtualDisplay::StopWindowManager()
{
    FWindowManager.reset();
}

void VirtualDisplay::StartCompositor()
{
    FCompositor = std::make_unique<BackgroundProgram>(std::vector<std::string>{"picom", "--backend", "xrender"}, ".", Environment());
}

void VirtualDisplay::StopCompositor()
{
    FCompositor.reset();
}
