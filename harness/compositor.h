// A private headless Wayland compositor: its own runtime directory and log,
// started as a child of ours, and the tools run as its clients. sway.h and
// weston.h start the ones we know.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace fv {

struct Compositor {
	Child process;
	std::string runtime_dir; // its own XDG_RUNTIME_DIR, removed by StopCompositor
	std::string display;     // WAYLAND_DISPLAY, a socket in runtime_dir
	std::string sway_socket; // sway's IPC socket (SWAYSOCK); empty for others
	std::string x_display;   // with XWayland: its display, ":N"
	std::string log;         // what the compositor wrote
};

// Makes the compositor's runtime directory (its log goes there).
bool MakeRuntimeDir(Compositor *compositor, std::string *error);
// Starts args[0] in the runtime directory with its output to the log; as root
// it runs as nobody when as_nobody is set.
bool LaunchCompositor(Compositor *compositor, const std::vector<std::string> &args,
                      const std::vector<std::pair<std::string, std::string>> &env, bool as_nobody,
                      std::string *error);
// True once the compositor has exited (it is then reaped).
bool CompositorExited(Compositor *compositor);
// The end of its log, for an error message.
std::string CompositorLogTail(const Compositor &compositor);
// True once a client can connect to its Wayland socket.
bool CompositorAccepts(const Compositor &compositor);
// Terminates the compositor (SIGTERM, then SIGKILL), reaps it and removes its
// runtime directory. Safe to repeat, and after the compositor was killed.
void StopCompositor(Compositor *compositor);
// Kills it as a crash would (SIGKILL) and reaps it; the directory stays.
void KillCompositor(Compositor *compositor);
// What a client of the compositor needs in its environment.
std::vector<std::pair<std::string, std::string>> WaylandEnvironment(const Compositor &compositor);
// Runs a tool (argv[0] a name on PATH) as a client of the compositor; true
// when it exits with 0. *out gets its output.
bool RunClient(const Compositor &compositor, const std::vector<std::string> &argv, std::string *out,
               int timeout_ms = 10000);

} // namespace fv
