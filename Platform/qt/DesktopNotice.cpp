/*
 * Sends a notice to the desktop's notification service over the session D-Bus and takes in two
 * answers: the reply to Notify, which brings the notice's id, and the ActionInvoked signal, which
 * a click raises. FId joins them: Show sends it so that the new notice replaces the last one, and
 * ActionInvoked compares against it.
 */
#include "Platform/qt/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cstdint>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notice itself invokes.
const QString DefaultAction = QStringLiteral("default");

} // namespace

DesktopNotice::DesktopNotice(std::function<void()> clicked) : FClicked(std::move(clicked))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
}

void DesktopNotice::Show(const QString& appName, const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // An FId of 0 asks for a new notice. Actions go in pairs of key and label; -1 leaves the
    // expiry to the service.
    call << appName << FId << QString() << summary << body << QStringList{DefaultAction, appName} << QVariantMap()
         << int32_t{-1};
    // Asked without waiting: a service that must first be started, or none at all, never
    // holds the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        // After an error FId keeps the earlier notice's id.
        if (!reply.isError())
            FId = reply.value();
        done->deleteLater();
    });
}

void DesktopNotice::ActionInvoked(uint id, const QString& action)
{
    // The signal also arrives for other applications' notices, so the id must match.
    if (id != 0 && id == FId && action == DefaultAction && FClicked)
        FClicked();
}
