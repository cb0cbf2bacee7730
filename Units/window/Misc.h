#pragma once
// The desktop shortcut: a freedesktop desktop entry in the user's desktop folder.
#include "Platform/Text.h"

#include <string>

// Raw-data resource of an updater executable holding the shortcut's icon (PNG).
inline constexpr const char* IconResourceName = "ICON";

// Writes "<linkName>.desktop" into the user's desktop folder and into the application menu
// (ApplicationsFolder, created when missing), replacing existing ones:
// it starts target (also where the icon comes from) in workingDir, with description as its
// comment. An empty linkName writes nothing. A shortcut that cannot be written is skipped
// without a word, as is an icon that cannot be written beside target.
void CreateDesktopIcon(const String& target, const String& linkName, const String& workingDir,
                       const String& description);

// The user's desktop folder, with its final "/": XDG_DESKTOP_DIR of user-dirs.dirs in
// $XDG_CONFIG_HOME (default ~/.config), else ~/Desktop. The folder is not created.
std::string DesktopFolder();

// The user's application menu folder, with its final "/": $XDG_DATA_HOME/applications
// (default ~/.local/share/applications).
std::string ApplicationsFolder();
