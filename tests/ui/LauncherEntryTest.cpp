/*
 * Checks what a launcher entry sends over D-Bus, and what Connect gives when the bus address leads
 * nowhere. The first test starts a bus, points the process at it and lets Dock, on a connection of
 * its own, collect the signal of each Update call. Dock subscribes before the entry sends, because
 * a signal without a subscriber is lost.
 */
#include "Platform/qt/LauncherEntry.h"

#include "tests/ui/support/SessionBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QVariantMap>

#include <cstdlib>
#include <optional>

namespace {

// Receives the launcher-entry signals the way a dock does.
class Dock : public QObject {
    Q_OBJECT
public:
    explicit Dock(const QString& address) : FBus(QDBusConnection::connectToBus(address, "dock"))
    {
        // The empty service and path match every sender and object, so the test compares the path
        // itself.
        FBus.connect({}, {}, "com.canonical.Unity.LauncherEntry", "Update", this, SLOT(Update(QDBusMessage)));
    }
    ~Dock() override { QDBusConnection::disconnectFromBus("dock"); }

    QDBusMessage Next()
    {
        const QDeadlineTimer patience(30000);
        // The slot runs only from the event loop, so waiting means processing events. After 30
        // seconds the result is a default message, whose zero arguments fail the caller's size
        // check.
        while (!FLast && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        QDBusMessage last = FLast.value_or(QDBusMessage());
        // Cleared so that the next call waits for a new signal instead of returning this one
        // again.
        FLast.reset();
        return last;
    }

private slots:
    void Update(const QDBusMessage& message) { FLast = message; }

private:
    QDBusConnection FBus;
    std::optional<QDBusMessage> FLast;
};

TEST(LauncherEntryTest, SendsProgressAndVisibilityForTheApplication)
{
    SessionBus bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    int argc = 1;
    char name[] = "LauncherEntryTest";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Dock dock(QString::fromStdString(bus.Address()));

    const auto entry = LauncherEntry::Connect("Tervala.desktop");
    ASSERT_NE(entry, nullptr);
    for (const auto& [progress, visible] : {std::pair{0.25, true}, std::pair{1.0, false}}) {
        entry->Update(progress, visible);
        const QDBusMessage signal = dock.Next();
        ASSERT_EQ(signal.arguments().size(), 2);
        EXPECT_EQ(signal.path().toStdString(), entry->ObjectPath());
        EXPECT_EQ(signal.arguments()[0].toString(), "application://Tervala.desktop");
        const QVariantMap properties = qdbus_cast<QVariantMap>(signal.arguments()[1]);
        EXPECT_EQ(properties.value("progress").toDouble(), progress);
        EXPECT_EQ(properties.value("progress-visible").toBool(), visible);
    }
}

TEST(LauncherEntryTest, IsNullWithoutASessionBus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process alone changes its environment; it exits with 0 for a null entry and with 2
    // otherwise.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
            std::exit(LauncherEntry::Connect("Tervala.desktop") ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

#include "LauncherEntryTest.moc"
