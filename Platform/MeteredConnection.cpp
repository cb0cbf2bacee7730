/*
 * Sends one property request to NetworkManager over a private system bus connection and reduces
 * the number in the reply to three states. Each step that fails returns Unknown at once, and the
 * guards release what was obtained so far. They end in reverse order: the messages before the
 * connection, the error last.
 */
#include "Platform/MeteredConnection.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int ReplyTimeoutMilliseconds = 1000;

// NetworkManager's NMMetered values.
enum : uint32_t { NmMeteredUnknown = 0, NmMeteredYes = 1, NmMeteredNo = 2, NmMeteredGuessYes = 3, NmMeteredGuessNo = 4 };

// A private connection has to be closed before its last reference is dropped; unref alone does not
// close it.
struct ConnectionClose {
    void operator()(DBusConnection* connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};

struct ErrorGuard {
    ErrorGuard() { dbus_error_init(&error); }
    ~ErrorGuard() { dbus_error_free(&error); }
    ErrorGuard(const ErrorGuard&) = delete;
    ErrorGuard& operator=(const ErrorGuard&) = delete;
    DBusError error;
};

} // namespace

MeteredState QueryMeteredConnection()
{
    ErrorGuard failure;
    // A private connection: nothing of libdbus's shared one lingers in the process, and its
    // end does not end the process.
    const std::unique_ptr<DBusConnection, ConnectionClose> bus(dbus_bus_get_private(DBUS_BUS_SYSTEM, &failure.error));
    if (!bus)
        return MeteredState::Unknown;
    // dbus_bus_get_private turns exit-on-disconnect on, so it is turned off again here.
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);

    const std::unique_ptr<DBusMessage, MessageUnref> call(dbus_message_new_method_call(
        "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties", "Get"));
    if (!call)
        return MeteredState::Unknown;
    dbus_message_set_auto_start(call.get(), FALSE);
    // libdbus takes the address of a string pointer, not the string itself, hence the two
    // variables.
    const char* interface = "org.freedesktop.NetworkManager";
    const char* property = "Metered";
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID))
        return MeteredState::Unknown;

    const std::unique_ptr<DBusMessage, MessageUnref> reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), ReplyTimeoutMilliseconds, &failure.error));
    if (!reply)
        return MeteredState::Unknown;
    DBusMessageIter args;
    if (!dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT)
        return MeteredState::Unknown;
    // Get wraps its answer in a variant, so the number lies one level down. Its type is checked
    // first because get_basic writes as many bytes as the type has.
    DBusMessageIter value;
    dbus_message_iter_recurse(&args, &value);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT32)
        return MeteredState::Unknown;
    dbus_uint32_t metered = NmMeteredUnknown;
    dbus_message_iter_get_basic(&value, &metered);
    // A guess counts like a definite answer: 3 gives Yes, 4 gives No. 0 and unlisted numbers give
    // Unknown.
    switch (metered) {
    case NmMeteredYes:
    case NmMeteredGuessYes:
        return MeteredState::Yes;
    case NmMeteredNo:
    case NmMeteredGuessNo:
        return MeteredState::No;
    default:
        return MeteredState::Unknown;
    }
}
