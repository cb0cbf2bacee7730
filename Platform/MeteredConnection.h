#pragma once
// Whether the system says the connection costs by the byte: NetworkManager's Metered
// property, asked over the system D-Bus with libdbus-1 (no toolkit needed, so updater-cli
// asks the same way as the window). DBUS_SYSTEM_BUS_ADDRESS names another bus.

enum class MeteredState {
    Unknown,  // no NetworkManager (or no system bus), or it does not know
    Yes,      // the connection is metered, or NetworkManager guesses so
    No,       // it is not, or NetworkManager guesses not
};

// Asks once; a NetworkManager that does not answer within a second counts as none. Never
// starts a service that is not running.
MeteredState QueryMeteredConnection();
