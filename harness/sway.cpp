/*
 * Runs a headless sway in a runtime directory of its own and drives it through client programs:
 * swaymsg for focus, grim for pixels. StartSway must succeed first, since it fills in the display
 * and IPC socket names in the Compositor that the other calls work from. The waits are polls that
 * repeat a whole query until it holds or time runs out.
 */
#include "sway.h"

#include <filesystem>
#include <fstream>

#include "expected.h"
#include "poll_until.h"

namespace fv {

bool StartSway(Compositor *compositor, std::string *error)
{
	if (!MakeRuntimeDir(compositor, error))
		return false;
	std::string config = compositor->runtime_dir + "/config";
	// Nothing of sway's own but the compositor: no background or message
	// program, which would outlive a killed sway.
	std::ofstream(config) << "xwayland disable\n"
	                         "swaybg_command -\n"
	                         "swaynag_command -\n"
	                         "default_border none\n"
	                         "default_floating_border none\n"
	                         "for_window [title=\".*\"] floating enable\n"
	                         "for_window [app_id=\".*\"] floating enable\n";
	std::vector<std::pair<std::string, std::string>> env = {{"HOME", compositor->runtime_dir},
	                                                        {"WLR_BACKENDS", "headless"},
	                                                        {"WLR_RENDERER", "pixman"},
	                                                        {"WLR_LIBINPUT_NO_DEVICES", "1"}};
	if (!LaunchCompositor(compositor, {"sway", "-c", config}, env, true, error))
		return false;

	// Its IPC is served from the main loop, so an answer there means the
	// outputs and the Wayland socket are up.
	bool exited = false;
	// An exit also returns true, to end the wait at once, so exited has to be tested before up
	// below.
	bool up = PollUntil(20000, 10, [&] {
		if ((exited = CompositorExited(compositor)))
			return true;
		for (const auto &entry : std::filesystem::directory_iterator(compositor->runtime_dir)) {
			std::string name = entry.path().filename();
			// The Wayland socket has a lock file beside it: wayland-1 is taken, wayland-1.lock is
			// passed over.
			if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
				compositor->display = name;
			if (name.rfind("sway-ipc.", 0) == 0)
				compositor->sway_socket = entry.path();
		}
		return !compositor->display.empty() && !compositor->sway_socket.empty() &&
		       SwayMsg(*compositor, {"-t", "get_version"});
	});
	if (exited) {
		*error = "sway exited at start-up:\n" + CompositorLogTail(*compositor);
		return false;
	}
	if (up)
		return true;
	*error = "sway did not start:\n" + CompositorLogTail(*compositor);
	// Here sway may still be running, only not answering, so it is stopped before the failure is
	// returned.
	StopCompositor(compositor);
	return false;
}

bool SwayMsg(const Compositor &compositor, const std::vector<std::string> &args, std::string *reply)
{
	std::vector<std::string> argv = {"swaymsg", "-s", compositor.sway_socket};
	argv.insert(argv.end(), args.begin(), args.end());
	return RunClient(compositor, argv, reply);
}

bool WaitForSwayFocus(const Compositor &compositor, pid_t pid, int timeout_ms)
{
	std::string criteria = "[pid=" + std::to_string(pid) + "]";
	// Asks for the focus again on each try, because the window may not be mapped yet, and believes
	// only the tree's answer that this pid has it.
	return PollUntil(timeout_ms, 20, [&] {
		std::string tree;
		return SwayMsg(compositor, {criteria, "focus"}) && SwayMsg(compositor, {"-t", "get_tree"}, &tree) &&
		       FocusedPid(tree) == pid;
	});
}

bool CaptureOutput(const Compositor &compositor, Image *image, std::string *error)
{
	std::string ppm;
	if (!RunClient(compositor, {"grim", "-t", "ppm", "-"}, &ppm)) {
		*error = "grim failed (is the grim package installed?)";
		return false;
	}
	if (ReadPpm(ppm, image))
		return true;
	*error = "grim's output is no 8-bit PPM image";
	return false;
}

bool WaitForWaylandWindowShowing(const Compositor &compositor, Child *program, int timeout_ms, Image *last)
{
	bool ended = false;
	// No interval of its own: Pump at the end of each failed try takes the program's output and
	// sets the pace.
	bool showing = PollUntil(timeout_ms, 0, [&] {
		if ((ended = program->exited || WaitExit(program, 0)))
			return true;
		std::string error;
		int x, y, w, h;
		// The fill must have exactly the expected size, so a window only partly drawn or covered
		// does not count. The image that matched, or the latest one read, is left in last.
		if (CaptureOutput(compositor, last, &error) && FindFill(*last, &x, &y, &w, &h) && w == expected::kWidth &&
		    h == expected::kHeight)
			return true;
		Pump(program, 20);
		return false;
	});
	// The poll also returns true when the program ended, which is no window showing.
	return showing && !ended;
}

} // namespace fv
