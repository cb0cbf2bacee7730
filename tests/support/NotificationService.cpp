/*
 * Takes notification calls from a bus, appends each to a list and replies with an id; a click
 * travels the other way as a signal. The calls are handled while the event loop runs, which is
 * what WaitFor sees to. The bus name and object last as long as the service does.
 */
#include "tests/support/NotificationService.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>

#include <stdexcept>

namespace {

const QString Path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

NotificationService::NotificationService(const QString& address)
    : FBus(QDBusConnection::connectToBus(address, QStringLiteral("notifications")))
{
    // The object is registered before the name, so a client that sees the name finds the object
    // behind it.
    if (!FBus.registerObject(Path, this, QDBusConnection::ExportScriptableSlots)
        || !FBus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        throw std::runtime_error("the test's notification service could not register on the bus");
}

NotificationService::~NotificationService()
{
    FBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    FBus.unregisterObject(Path);
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
}

const std::vector<Notice>& NotificationService::WaitFor(size_t count)
{
    const QDeadlineTimer patience(30000);
    while (FNotices.size() < count && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return FNotices;
}

void NotificationService::Click(uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(Path, QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    FBus.send(signal);
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                 const QString& body, const QStringList& actions, const QVariantMap&, int)
{
    // A replacement keeps its id but still adds an entry: a first notice gets 1, replacing it
    // returns 1 again, and the next new one gets 3, as two entries exist by then.
    const uint id = replacesId != 0 ? replacesId : static_cast<uint>(FNotices.size() + 1);
    FNotices.push_back({id, appName, replacesId, summary, body, actions});
    return id;
}

QStringList NotificationService::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

// The call gets its reply, and the notice stays in the list.
void NotificationService::CloseNotification(uint)
{
}
