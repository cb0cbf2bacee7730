#pragma once
// A virtual X server (Xvfb) on a free display for the tests that need a real one: a window
// manager (openbox) and a compositing manager (picom) can be started and stopped on it.
// Everything started here is stopped with the object.
//
//   VirtualDisplay display;
//   if (!display.Started()) GTEST_SKIP() << display.Missing();
//   setenv("DISPLAY", display.Name().c_str(), 1);
#include "tests/support/BackgroundProgram.h"

#include <memory>
#include <string>

class VirtualDisplay {
public:
    // screen: Xvfb's "WIDTHxHEIGHTxDEPTH" of its one screen.
    explicit VirtualDisplay(const std::string& screen = "1280x800x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False when Xvfb is not installed or did not answer; Missing() then says why.
    bool Started() const { return FServer != nullptr; }
    const std::string& Missing() const { return FMissing; }
    // ":<number>"
    const std::string& Name() const { return FName; }

    // openbox, ready once it has announced itself on the root window.
    void StartWindowManager();
    void StopWindowManager();
    // picom with the xrender backend; the caller waits for it as it needs.
    void StartCompositor();
    void StopCompositor();

private:
    std::vector<std::string> Environment() const { return {"DISPLAY=" + FName}; }

    std::string FName;
    std::string FMissing;
    std::unique_ptr<BackgroundProgram> FServer;
    std::unique_ptr<BackgroundProgram> FWindowManager;
    std::unique_ptr<BackgroundProgram> FCompositor;
};
