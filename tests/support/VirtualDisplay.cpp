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

VirtualDisplay::VirtualDisplay()
{
    for (const char* program : {"Xvfb", "xdpyinfo"}) {
        if (!OnPath(program)) {
            FMissing = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
            return;
        }
    }
    int number = 90;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))
           || std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    FName = ":" + std::to_string(number);
    auto server = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"Xvfb", FName, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    if (!WaitUntil(10000, [&] { return !server->WaitForExit(0) && Answers(FName); })) {
        FMissing = "Xvfb did not start on " + FName + ": " + server->Output();
        return;
    }
    FServer = std::move(server);
}

VirtualDisplay::~VirtualDisplay()
{
    FCompositor.reset();
    FWindowManager.reset();
    FServer.reset();
}

void VirtualDisplay::StartWindowManager()
{
    FWindowManager = std::make_unique<BackgroundProgram>(std::vector<std::string>{"openbox", "--sm-disable"}, ".", Environment());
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
