/*
 * Runs a launcher entry against a private session bus, where a dock object collects the updates it
 * sends. The bus address reaches the entry through the environment, so it is set before the entry
 * connects, and the dock is there before the first update goes out.
 */
#include "Platform/qt/LauncherEntry.h"

#include "tests/support/Dock.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

namespace {

TEST(LauncherEntryTest, SendsProgressAndVisibilityForTheApplication)
{
    SessionBus bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    TestApplication<QCoreApplication> app{"LauncherEntryTest"};
    Dock dock(QString::fromStdString(bus.Address()));

    const auto entry = LauncherEntry::Connect("Tervala.desktop");
    ASSERT_NE(entry, nullptr);
    entry->Update(0.25, true);
    entry->Update(1.0, false);
    const std::vector<LauncherUpdate>& updates = dock.WaitFor(2);
    ASSERT_EQ(updates.size(), 2u);
    for (const LauncherUpdate& update : updates) {
        EXPECT_EQ(update.path.toStdString(), entry->ObjectPath());
        EXPECT_EQ(update.appUri, "application://Tervala.desktop");
    }
    // 0.25 and 1.0 are exact in binary, so no tolerance is needed.
    EXPECT_EQ(updates[0].progress, 0.25);
    EXPECT_TRUE(updates[0].visible);
    EXPECT_EQ(updates[1].progress, 1.0);
    EXPECT_FALSE(updates[1].visible);
}

TEST(LauncherEntryTest, IsNullWithoutASessionBus)
{
    // The statement runs in a child process, so the bad address does not reach the other tests.
    // The child's exit code carries the result: 0 for null, 2 for an entry.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
            std::exit(LauncherEntry::Connect("Tervala.desktop") ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
