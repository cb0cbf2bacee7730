#pragma once
// The application object a test of widgets, windows or the desktop's services runs under,
// made with the test program's name as its only argument. The toolkit keeps the argument
// count and array it was given, so they live exactly as long as the application:
//
//   TestApplication<QApplication> app{"ImgBtn"};            // a member of the fixture
//   std::make_unique<WindowApplication>("MainWndTest");     // the window's, for a suite
//
// The name is the application's name: the launcher entry's uri is built from it.
#include "Platform/qt/Application.h"
#include "Platform/qt/PumpWakeUp.h"

#include <string>

// The command line of a test program: its name and nothing else.
class TestArguments {
protected:
    explicit TestArguments(const char* name) : FName(name) {}

    int FArgc = 1;
    std::string FName;
    char* FArgv[2] = {FName.data(), nullptr};
};

// Application is QCoreApplication, QGuiApplication, QApplication or the window's TApplication.
template <class Application>
class TestApplication : private TestArguments, public Application {
public:
    explicit TestApplication(const char* name) : TestArguments(name), Application(FArgc, FArgv) {}
};

// The window's application with the wake-up that lets workers' calls reach its thread.
struct WindowApplication {
    explicit WindowApplication(const char* name) : application(name) {}

    TestApplication<TApplication> application;
    PumpWakeUp pump;
};
