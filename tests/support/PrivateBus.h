#pragma once
// A D-Bus daemon of the test's own, with a configuration of its own: it listens in a
// temporary folder, lets every local connection in, and starts no service (no service
// folders of the machine are read). Stopped with the object.
//
//   PrivateBus bus;                                  // a stand-in for the system bus
//   FakeNetworkManager nm(bus);                      // python3-dbusmock's template on it
//   nm.SetMetered(1);                                // NMMetered: 1 yes, 3 guess-yes...
//   setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
#include "tests/support/BackgroundProgram.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <memory>
#include <string>

class PrivateBus {
public:
    PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return FAddress; }
    // Whether a connection owns name on this bus.
    bool HasOwner(const std::string& name) const;

private:
    TempFolder FFolder;
    std::string FAddress;
    std::unique_ptr<BackgroundProgram> FDaemon;
};

// NetworkManager as python3-dbusmock plays it, on a private bus, with its Metered property.
class FakeNetworkManager {
public:
    // Throws std::runtime_error when python3-dbusmock is not installed or does not come up.
    explicit FakeNetworkManager(const PrivateBus& bus);
    // NetworkManager's NMMetered value: 0 unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no.
    void SetMetered(uint32_t metered);

private:
    const PrivateBus& FBus;
    std::unique_ptr<BackgroundProgram> FMock;
    bool FHasMetered = false;
};

// The accessibility bus's launcher as a desktop session offers it (org.a11y.Bus on the
// session bus, played by python3-dbusmock), naming the bus that accessibility's address
// gives: programs of the toolkit find the accessibility bus through it.
class FakeAccessibilityLauncher {
public:
    FakeAccessibilityLauncher(const PrivateBus& session, const PrivateBus& accessibility);

private:
    std::unique_ptr<BackgroundProgram> FMock;
};

// Whether python3-dbusmock can be run (the Debian package, for /usr/bin/python3).
bool DbusmockInstalled();
