#pragma once
// A private D-Bus session daemon for one test, stopped with the object.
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
    pid_t FPid = -1;
    std::string FAddress;
};
