/*
 * Runs a compositor as a child process inside a temporary directory that holds its sockets and
 * log, and probes it from outside. MakeRuntimeDir must come first, since LaunchCompositor uses
 * that directory as working directory, XDG_RUNTIME_DIR and log location. The display names are not
 * set here, yet CompositorAccepts and WaylandEnvironment read them, so they must be filled in
 * before a client runs.
 */
#include "compositor.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fv {

bool MakeRuntimeDir(Compositor *compositor, std::string *error)
{
	// A writable array, because mkdtemp replaces the X's in place; the directory it makes is open
	// to its owner only.
	char name[] = "/tmp/fv-wayland-XXXXXX";
	if (!mkdtemp(name)) {
		*error = std::string("mkdtemp: ") + strerror(errno);
		return false;
	}
	compositor->runtime_dir = name;
	compositor->log = compositor->runtime_dir + "/compositor.log";
	return true;
}

bool LaunchCompositor(Compositor *compositor, const std::vector<std::string> &args,
                      const std::vector<std::pair<std::string, std::string>> &env, bool as_nobody,
                      std::string *error)
{
	ChildOptions options;
	options.argv = args;
	options.setenv = env;
	options.setenv.push_back({"XDG_RUNTIME_DIR", compositor->runtime_dir});
	// Inherited values would point the compositor at the display or sway the caller itself runs
	// under.
	options.unsetenv = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK"};
	options.cwd = compositor->runtime_dir;
	options.output = Output::kFile;
	options.output_file = compositor->log;
	// Only root can switch user; for anyone else as_nobody changes nothing.
	if (as_nobody && geteuid() == 0) {
		struct passwd *nobody = getpwnam("nobody");
		if (!nobody) {
			*error = "no user nobody to run " + args[0] + " as";
			return false;
		}
		options.uid = nobody->pw_uid;
		options.gid = nobody->pw_gid;
		// Root made the directory with mode 0700, so nobody could not create its socket there
		// without owning it.
		if (chown(compositor->runtime_dir.c_str(), options.uid, options.gid) != 0) {
			*error = std::string("chown: ") + strerror(errno);
			return false;
		}
	}
	if (!Spawn(options, &compositor->process, error)) {
		*error += " (make test installs it)";
		return false;
	}
	return true;
}

bool CompositorExited(Compositor *compositor)
{
	return compositor->process.pid <= 0 || WaitExit(&compositor->process, 0);
}

std::string CompositorLogTail(const Compositor &compositor)
{
	std::string text = ReadFile(compositor.log);
	// Keeps the last 2000 bytes: a log of 5000 is cut from offset 3000.
	return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// The socket exists before it listens: only a connection tells.
bool CompositorAccepts(const Compositor &compositor)
{
	std::string path = compositor.runtime_dir + "/" + compositor.display;
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The address is zeroed and its last byte left alone, so the path stays terminated.
	strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
	bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
	if (fd >= 0)
		close(fd);
	return ok;
}

void StopCompositor(Compositor *compositor)
{
	Stop(&compositor->process, 2000);
	// The process is stopped first, as it writes into this directory. Clearing the name makes a
	// repeated call skip the removal.
	if (!compositor->runtime_dir.empty()) {
		std::error_code ignored;
		std::filesystem::remove_all(compositor->runtime_dir, ignored);
		compositor->runtime_dir.clear();
	}
}

void KillCompositor(Compositor *compositor)
{
	Kill(&compositor->process);
}

std::vector<std::pair<std::string, std::string>> WaylandEnvironment(const Compositor &compositor)
{
	std::vector<std::pair<std::string, std::string>> env = {
	    {"XDG_RUNTIME_DIR", compositor.runtime_dir}, {"WAYLAND_DISPLAY", compositor.display}};
	if (!compositor.x_display.empty())
		env.push_back({"DISPLAY", compositor.x_display});
	return env;
}

bool RunClient(const Compositor &compositor, const std::vector<std::string> &argv, std::string *out, int timeout_ms)
{
	ChildOptions options;
	options.argv = argv;
	options.setenv = WaylandEnvironment(compositor);
	if (!compositor.sway_socket.empty())
		options.setenv.push_back({"SWAYSOCK", compositor.sway_socket});
	Child child;
	std::string error;
	bool ended = RunToEnd(options, timeout_ms, &child, &error);
	// The output is handed over on failure too, so the caller can report it.
	if (out)
		*out = child.out;
	return ended && ExitCode(child) == 0;
}

} // namespace fv
