/*
 * Runs a dbus-daemon as a child process and talks to it with blocking GDBus calls. StartSessionBus
 * fills the SessionBus that the other functions share. WaitForName and Call go through its
 * connection, so they need a successful start made with connect set; StopSessionBus takes down
 * both the connection and the daemon.
 */
#include "dbus.h"

#include <gio/gio.h>
#include <unistd.h>

#include "poll_until.h"

namespace fv {

bool StartSessionBus(const std::string &dir, bool connect, SessionBus *bus, std::string *error)
{
	std::string socket = dir + "/bus";
	bus->address = "unix:path=" + socket;
	ChildOptions options;
	options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus->address};
	options.output = Output::kFile;
	options.output_file = dir + "/dbus.log";
	if (!Spawn(options, &bus->daemon, error)) {
		*error += " (make test installs dbus)";
		return false;
	}
	if (!connect)
		return true;
	// The daemon's exit also ends the wait, so the connection, not PollUntil's result, tells
	// success below. A connect tried before the daemon listens leaves null, and the next round
	// tries again.
	PollUntil(10000, 10, [&] {
		if (WaitExit(&bus->daemon, 0))
			return true;
		if (access(socket.c_str(), F_OK) == 0)
			bus->connection = g_dbus_connection_new_for_address_sync(
			    bus->address.c_str(),
			    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
			                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
			    nullptr, nullptr, nullptr);
		return bus->connection != nullptr;
	});
	if (!bus->connection)
		*error = "cannot connect to the session bus at " + bus->address;
	return bus->connection != nullptr;
}

void StopSessionBus(SessionBus *bus)
{
	if (bus->connection) {
		g_dbus_connection_close_sync(bus->connection, nullptr, nullptr);
		g_object_unref(bus->connection);
		bus->connection = nullptr;
	}
	Stop(&bus->daemon, 1000);
}

bool WaitForName(SessionBus *bus, const std::string &name, int timeout_ms)
{
	return PollUntil(timeout_ms, 20, [&] {
		// A failed call leaves owned FALSE and counts as not owned yet. One call may block for up
		// to a second, so the wait can outlast timeout_ms.
		GVariant *reply = g_dbus_connection_call_sync(bus->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
		                                              "org.freedesktop.DBus", "NameHasOwner",
		                                              g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
		                                              G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
		gboolean owned = FALSE;
		if (reply) {
			g_variant_get(reply, "(b)", &owned);
			g_variant_unref(reply);
		}
		return owned != FALSE;
	});
}

GVariant *Call(SessionBus *bus, const std::string &service, const std::string &path, const std::string &interface,
               const std::string &method, GVariant *arguments, std::string *error)
{
	GError *failure = nullptr;
	// No reply type is given, so GDBus accepts whatever the method returns; the caller must know
	// its shape to unpack it.
	GVariant *reply =
	    g_dbus_connection_call_sync(bus->connection, service.c_str(), path.c_str(), interface.c_str(), method.c_str(),
	                                arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
	if (!reply) {
		*error = method + ": " + (failure ? failure->message : "no reply");
		g_clear_error(&failure);
	}
	return reply;
}

} // namespace fv
