/*
 * Lets one process per folder own a bus name through which later ones can call it. InstanceService
 * exports Raise and claims the name; AskToRaise calls the name that InstanceServiceName computes
 * from its own argument, so both sides must pass the identical folder string.
 */
#include "Platform/qt/InstanceBus.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {

constexpr char ObjectPath[] = "/";
constexpr char Interface[] = "com.example.tervala.Updater";

} // namespace

// Bus name elements allow only letters, digits and "_" and may not begin with a digit:
// the folder enters as a digest.
QString InstanceServiceName(const std::string& folder)
{
    // The digest is 40 hex digits however long the folder is; the "f" before it keeps the element
    // from beginning with a digit.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha1);
    return QStringLiteral("com.example.tervala.Updater.f") + QString::fromLatin1(digest.toHex());
}

InstanceService::InstanceService(const std::string& folder, std::function<void()> raise)
    : FRaise(std::move(raise)), FName(InstanceServiceName(folder))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The object goes up before the name, so whoever finds the name also finds Raise behind it.
    if (!bus.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportScriptableSlots))
        return;
    FRegistered = bus.registerService(FName);
    if (!FRegistered)
        bus.unregisterObject(QString::fromLatin1(ObjectPath));
}

InstanceService::~InstanceService()
{
    if (!FRegistered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(FName);
    bus.unregisterObject(QString::fromLatin1(ObjectPath));
}

void InstanceService::Raise()
{
    if (FRaise)
        FRaise();
}

bool AskToRaise(const std::string& folder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(InstanceServiceName(folder), QString::fromLatin1(ObjectPath),
                                                             QString::fromLatin1(Interface), QStringLiteral("Raise"));
    // Blocks the caller for up to 5 seconds; an error reply, a missing owner and a timeout all
    // give false.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}
