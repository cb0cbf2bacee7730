#pragma once
// Progress on the application's launcher or dock icon, through the launcher-entry
// interface that docks and task managers (KDE Plasma, GNOME docks) listen to on the session
// D-Bus: signal com.canonical.Unity.LauncherEntry.Update(app uri, {progress, progress-visible}).
#include <memory>
#include <string>

class LauncherEntry {
public:
    // The entry of the application known by its desktop file name (for example
    // "Tervala.desktop"). Null when there is no session bus to talk to.
    static std::unique_ptr<LauncherEntry> Connect(const std::string& desktopFileName);
    explicit LauncherEntry(std::string appUri);

    // progress from 0 to 1; visible false hides the progress display.
    void Update(double progress, bool visible);

    const std::string& AppUri() const { return FAppUri; }
    const std::string& ObjectPath() const { return FObjectPath; }

private:
    std::string FAppUri;
    std::string FObjectPath;
};
