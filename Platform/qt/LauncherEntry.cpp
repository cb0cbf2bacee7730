#include "Platform/qt/LauncherEntry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <functional>

namespace {

constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";

} // namespace

std::unique_ptr<LauncherEntry> LauncherEntry::Connect(const std::string& desktopFileName)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    return std::make_unique<LauncherEntry>("application://" + desktopFileName);
}

// Listeners match the signal by the uri it carries; the path only has to be a valid object
// path of our own, so it is derived from the uri.
LauncherEntry::LauncherEntry(std::string appUri)
    : FAppUri(std::move(appUri)),
      FObjectPath("/com/canonical/unity/launcherentry/" + std::to_string(std::hash<std::string>{}(FAppUri)))
{
}

void LauncherEntry::Update(double progress, bool visible)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromStdString(FObjectPath), Interface, "Update");
    const QVariantMap properties{
        {"progress", progress},
        {"progress-visible", visible},
    };
    signal << QString::fromStdString(FAppUri) << properties;
    QDBusConnection::sessionBus().send(signal);
}
