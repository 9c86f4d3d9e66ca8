// A D-Bus session bus of a session's own, and calls on it through GDBus:
// the desktops take their input and give their screen through D-Bus.
#pragma once

#include <string>

#include "process.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace fv {

struct SessionBus {
	Child daemon;
	std::string address; // DBUS_SESSION_BUS_ADDRESS
	GDBusConnection *connection = nullptr;
};

// Starts dbus-daemon on a socket in dir; with connect, connects to it too.
bool StartSessionBus(const std::string &dir, bool connect, SessionBus *bus, std::string *error);
// Closes the connection and ends the daemon. Safe to repeat.
void StopSessionBus(SessionBus *bus);
// Waits until some client owns the name on the bus.
bool WaitForName(SessionBus *bus, const std::string &name, int timeout_ms);
// Calls a method; the reply (null with *error set on failure), to be
// unreffed. The arguments are consumed.
GVariant *Call(SessionBus *bus, const std::string &service, const std::string &path, const std::string &interface,
               const std::string &method, GVariant *arguments, std::string *error);

} // namespace fv
