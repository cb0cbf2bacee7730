#include "tests/support/PrivateBus.h"

#include "tests/support/ReleaseServer.h"

#include <stdexcept>

namespace {

// Every local connection may own and call anything; no <servicedir>: nothing is activated.
const char* const BusConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=@FOLDER@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::PrivateBus()
{
    std::string configuration = BusConfiguration;
    // The 8 is the length of the placeholder @FOLDER@; the daemon then puts its socket in this
    // object's folder.
    configuration.replace(configuration.find("@FOLDER@"), 8, FFolder.Path());
    WriteTextFile(FFolder / "bus.conf", configuration);
    // With --nofork the daemon remains the process that was started, so stopping that process
    // stops the bus.
    FDaemon = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + FFolder / "bus.conf", "--nofork", "--print-address=1"});
    // Waits for a whole line, so that a partly printed address is never taken. The result can be
    // ignored, because after a timeout FAddress is still empty.
    WaitUntil(5000, [&] {
        const std::string output = FDaemon->Output();
        const size_t end = output.find('\n');
        if (end == std::string::npos)
            return false;
        FAddress = output.substr(0, end);
        return true;
    });
    if (FAddress.empty())
        throw std::runtime_error("dbus-daemon gave no address: " + FDaemon->Output());
}

bool PrivateBus::HasOwner(const std::string& name) const
{
    const ProcessResult asked = RunProgram({"/usr/bin/env", "dbus-send", "--bus=" + FAddress, "--print-reply", "--dest=org.freedesktop.DBus",
                                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    // A failed call prints no such reply and so counts as no owner, which lets callers poll this.
    return asked.output.find("boolean true") != std::string::npos;
}

bool DbusmockInstalled()
{
    // Asks the same interpreter that runs the mocks, since another Python may have other modules.
    return RunProgram({"/usr/bin/python3", "-c", "import dbusmock"}).exitCode == 0;
}

FakeNetworkManager::FakeNetworkManager(const PrivateBus& bus) : FBus(bus)
{
    if (!DbusmockInstalled())
        throw std::runtime_error("python3-dbusmock is not installed");
    // --system makes the mock use the system bus, and the variable turns that into the private
    // one, leaving the machine's real bus alone.
    FMock = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "networkmanager"}, ".",
        std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address()});
    if (!WaitUntil(10000, [&] { return bus.HasOwner("org.freedesktop.NetworkManager"); }))
        throw std::runtime_error("the fake NetworkManager did not come up: " + FMock->Output());
}

void FakeNetworkManager::SetMetered(uint32_t metered)
{
    // The template knows no Metered: the first value adds it, later ones change it (and
    // announce the change, as NetworkManager does).
    const char* const script = R"(import dbus, sys
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager"),
                      "org.freedesktop.DBus.Mock")
value = dbus.UInt32(int(sys.argv[2]))
if sys.argv[3] == "add":
    mock.AddProperty("org.freedesktop.NetworkManager", "Metered", value)
else:
    mock.UpdateProperties("org.freedesktop.NetworkManager", {"Metered": value})
)";
    // After -c, sys.argv[1] is the bus address, [2] the value and [3] the choice between adding
    // and updating.
    const ProcessResult set =
        RunProgram({"/usr/bin/python3", "-c", script, FBus.Address(), std::to_string(metered), FHasMetered ? "update" : "add"});
    if (set.exitCode != 0)
        throw std::runtime_error("cannot set Metered: " + set.errors);
    // Set only after success, so a failed first call is followed by another "add".
    FHasMetered = true;
}

// Two buses are involved: the launcher sits on the session bus, and its GetAddress answers with
// the address of the accessibility bus.
FakeAccessibilityLauncher::FakeAccessibilityLauncher(const PrivateBus& session, const PrivateBus& accessibility)
{
    FMock = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus"}, ".",
        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + session.Address()});
    if (!WaitUntil(10000, [&] { return session.HasOwner("org.a11y.Bus"); }))
        throw std::runtime_error("the accessibility launcher did not come up: " + FMock->Output());
    // The mock takes a method's body as Python code, so %r writes the address as a quoted string
    // literal to be assigned to ret.
    const char* const script = R"(import dbus, sys
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object("org.a11y.Bus", "/org/a11y/bus"), "org.freedesktop.DBus.Mock")
mock.AddMethod("org.a11y.Bus", "GetAddress", "", "s", "ret = %r" % sys.argv[2])
mock.AddProperties("org.a11y.Status", {"IsEnabled": True, "ScreenReaderEnabled": True})
)";
    const ProcessResult set = RunProgram({"/usr/bin/python3", "-c", script, session.Address(), accessibility.Address()});
    if (set.exitCode != 0)
        throw std::runtime_error("cannot set up the accessibility launcher: " + set.errors);
}
