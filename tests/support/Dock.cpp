/*
 * Turns each launcher signal from the bus into an entry of one growing list. The waits run the
 * event loop on the calling thread, because Update is delivered from that loop, and hand back the
 * same list.
 */
#include "tests/support/Dock.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QVariantMap>

Dock::Dock(const QString& address) : FBus(QDBusConnection::connectToBus(address, "dock"))
{
    FBus.connect({}, {}, "com.canonical.Unity.LauncherEntry", "Update", this, SLOT(Update(QDBusMessage)));
}

Dock::~Dock()
{
    QDBusConnection::disconnectFromBus("dock");
}

const std::vector<LauncherUpdate>& Dock::WaitFor(size_t count)
{
    return WaitUntil([&] { return FUpdates.size() >= count; });
}

const std::vector<LauncherUpdate>& Dock::WaitForHidden(size_t count)
{
    // count must be at least 1, as back() needs an element.
    return WaitUntil([&] { return FUpdates.size() >= count && !FUpdates.back().visible; });
}

const std::vector<LauncherUpdate>& Dock::WaitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer patience(30000);
    // The condition is tested before events are served, so one already met returns at once; after
    // the deadline the list may be shorter than asked for.
    while (!done() && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return FUpdates;
}

void Dock::Update(const QDBusMessage& message)
{
    LauncherUpdate update;
    update.path = message.path();
    // A signal with another argument count is still recorded, with progress -1 and visible false,
    // so it counts towards the waits.
    if (message.arguments().size() == 2) {
        update.appUri = message.arguments()[0].toString();
        const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments()[1]);
        update.progress = properties.value("progress", -1.0).toDouble();
        update.visible = properties.value("progress-visible").toBool();
    }
    FUpdates.push_back(update);
}

#include "moc_Dock.cpp"
