// The main function of every test program. No test reaches the desktop it runs on: the
// session bus is one where nothing answers, unless a test starts its own
// (tests/support/SessionBus.h), so neither the D-Bus library (which would otherwise find
// the user's bus in XDG_RUNTIME_DIR, or start one for the display) nor the toolkit (its
// accessibility bus) ever talks to the machine's notification daemon, keyring or dock.
// Programs the tests start inherit the same.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    constexpr const char* NoBus = "unix:path=/nonexistent/updater-test-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", NoBus, 1);
    setenv("AT_SPI_BUS_ADDRESS", NoBus, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
