#include "weston.h"

#include <sys/stat.h>

#include "poll_until.h"

namespace fv {

bool StartWeston(Compositor *compositor, std::string *error)
{
	if (!MakeRuntimeDir(compositor, error))
		return false;
	compositor->display = "wayland-fv";
	// Weston 10 names the backend by its module and renders nothing unless
	// told; later ones take --renderer.
	std::string help;
	RunClient(*compositor, {"weston", "--help"}, &help);
	std::vector<std::string> args = {"weston", "--socket=" + compositor->display, "--idle-time=0",
	                                 "--log=" + compositor->log};
	if (help.find("--renderer") != std::string::npos) {
		args.push_back("--backend=headless");
		args.push_back("--renderer=pixman");
	} else {
		args.push_back("--backend=headless-backend.so");
		args.push_back("--use-pixman");
	}
	// Weston 14 crashes when the X socket directory is missing (as in a fresh
	// /tmp); an X server makes it itself, so we do as one.
	if (mkdir("/tmp/.X11-unix", 01777) == 0)
		chmod("/tmp/.X11-unix", 01777);
	args.push_back("--xwayland");
	if (!LaunchCompositor(compositor, args, {}, false, error))
		return false;

	const std::string listening = "xserver listening on display ";
	bool exited = false;
	bool up = PollUntil(20000, 10, [&] {
		if ((exited = CompositorExited(compositor)))
			return true;
		if (compositor->x_display.empty()) {
			std::string log = ReadFile(compositor->log);
			size_t at = log.find(listening);
			if (at != std::string::npos) {
				size_t end = log.find('\n', at);
				if (end != std::string::npos)
					compositor->x_display = log.substr(at + listening.size(), end - at - listening.size());
			}
		}
		return !compositor->x_display.empty() && CompositorAccepts(*compositor);
	});
	if (exited) {
		*error = "weston exited at start-up:\n" + CompositorLogTail(*compositor);
		return false;
	}
	if (up)
		return true;
	*error = "weston did not start:\n" + CompositorLogTail(*compositor);
	StopCompositor(compositor);
	return false;
}

} // namespace fv
