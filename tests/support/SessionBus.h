#pragma once
// A private D-Bus session daemon for one test, stopped with the object. It runs on a
// configuration of its own, in a folder of its own: it listens there, lets every client
// own and call anything, and activates no service, so nothing of the machine's service
// folders (a developer's notification daemon, keyring or accessibility bus) ever starts on
// it. Only what the test itself puts on the bus answers there.
#include "tests/support/TempFolder.h"

#include <string>
#include <sys/types.h>

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The address to put into DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return FAddress; }

private:
    TempFolder FFolder;
    pid_t FPid = -1;
    std::string FAddress;
};

// Points this process, and what it starts, at a session bus where nothing answers, as every
// test program starts (TestMain.cpp): a test that wants none after a bus of its own calls
// it, rather than unsetting DBUS_SESSION_BUS_ADDRESS, for without it the D-Bus library
// would look for the user's own bus (in XDG_RUNTIME_DIR) or start one for the display.
void UseNoSessionBus();
