// updater: the skinned window the player sees. It acts in its own folder, the game's
// installation, wherever it is started from, and reads no command line: everything comes
// from the settings embedded in the executable and from data.dat.
#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/FolderLock.h"
#include "Platform/OwnFolder.h"
#include "Platform/ResourceArchive.h"
#include "Platform/StartEnvironment.h"
#include "Platform/Strings.h"
#include "Platform/qt/Application.h"
#include "Platform/qt/InstanceBus.h"
#include "Platform/qt/PumpWakeUp.h"
#include "Platform/qt/QtDialogs.h"
#include "Units/engine/texts/BuiltInTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/window/MainWnd.h"
#include "Units/window/Misc.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>

#include <cstdlib>
#include <memory>

namespace {

// The updater's own icon, for its windows and boxes.
void SetApplicationIcon()
{
    const std::optional<std::string> png = FindResource(ResourceKey::Raw(std::string(IconResourceName)));
    QPixmap icon;
    if (png && icon.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<uint>(png->size())))
        QApplication::setWindowIcon(QIcon(icon));
}

} // namespace

int main(int argc, char** argv)
{
    // The game, the browser and the self-update script start with the environment as it was.
    KeepStartEnvironment();
    // A desktop session may point Qt at its own plugins, theme or style, built against
    // another Qt than the one shipped beside the updater: loading them would crash or
    // refuse to start. The bundle uses only the plugins of its own folder (its qt.conf).
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME",
                             "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORM"})
        unsetenv(name);
    // Two windows stacked exactly need a program that places its own windows, which
    // Wayland does not allow: always the X server (XWayland on a Wayland desktop). Only
    // Qt's own "-platform" argument chooses otherwise (the tests run it offscreen).
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    // A high-DPI desktop (Xft.dpi, or QT_SCALE_FACTOR) scales the window as a whole: the
    // skin, its shape, the hit areas, the text and the boxes keep their layout in the
    // window's own pixels, and the toolkit draws them that much larger. Unscaled, a window
    // of 1050 by 545 pixels with 11-pixel text would be too small to read or hit there.

    TApplication application(argc, argv);
    SetApplicationIcon();
    // Without a screen nobody could dismiss a box: messages then go to standard error.
    QtDialogPresenter dialogs;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        SetDialogPresenter(&dialogs);
    PumpWakeUp pump;

    // The installation is the updater's own folder: a start from a terminal or a desktop
    // entry without a working folder must not write where it was started.
    try {
        EnterOwnFolder();
    } catch (const Exception& error) {
        MessageBox(Utf8ToUtf16(error.what()), MsgCaption, MsgIcon::Error);
        SetDialogPresenter(nullptr);
        return 1;
    }
    // One updater per installation: a second window hands over to the first; against
    // updater-cli, which cannot come to the front, the player is told.
    const std::string folder = QDir::currentPath().toStdString();
    const FolderLock lock(folder);
    if (lock.Busy()) {
        if (AskToRaise(folder))
            return 0;
        MessageBox(LanguageText(0, MsgAnotherUpdater), MsgCaption, MsgIcon::Error);
        SetDialogPresenter(nullptr);
        return 1;
    }
    const InstanceService instance(folder, BringToFront);

    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
    try {
        skin = CreateForm(MainForm);
        foreground = CreateForm(MainFormFG);
        dialogs.SetOwner(foreground.get());
        QApplication::exec();
    } catch (const Exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(String());
    }
    dialogs.SetOwner(nullptr);
    foreground.reset();
    skin.reset();
    SetDialogPresenter(nullptr);
    return 0;
}
