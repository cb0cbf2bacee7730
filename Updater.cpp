// updater: the skinned window the player sees. Started in the game's installation folder
// (the desktop entry sets it), it reads no command line: everything comes from the settings
// embedded in the executable and from data.dat.
#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/qt/Application.h"
#include "Platform/qt/PumpWakeUp.h"
#include "Platform/qt/QtDialogs.h"
#include "Units/window/MainWnd.h"

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    // Two windows stacked exactly need a program that places its own windows, which
    // Wayland does not allow: run on the X server (XWayland) when there is one.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);

    // The skin, the layout and the window shapes are in screen pixels: no scaling.
    if (!std::getenv("QT_ENABLE_HIGHDPI_SCALING") && !std::getenv("QT_SCALE_FACTOR"))
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);

    TApplication application(argc, argv);
    // Without a screen nobody could dismiss a box: messages then go to standard error.
    QtDialogPresenter dialogs;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        SetDialogPresenter(&dialogs);
    TPumpWakeUp pump;

    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
    try {
        skin = CreateForm(MainForm);
        foreground = CreateForm(MainFormFG);
        QApplication::exec();
    } catch (const Exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(String());
    }
    foreground.reset();
    skin.reset();
    SetDialogPresenter(nullptr);
    return 0;
}
