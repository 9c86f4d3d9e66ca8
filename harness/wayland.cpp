/*
 * Starts a headless sway or weston in a temporary directory of its own, waits until it answers,
 * and then works with it from outside. Start-up fills a Compositor with the directory, the log,
 * the socket names and the pid, and the later helpers build a client's environment from those
 * fields to run swaymsg or grim as child processes. A screen capture arrives as the output of such
 * a child, is unpacked into an Image and compared with an expected fill. The keyboard speaks the
 * Wayland protocol itself, and needs a successful Open before keys or keymaps are sent. Stopping
 * ends the process first and then deletes the directory, log included.
 */
#include "wayland.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace fv {

namespace {

// Both start-up loops return as soon as the compositor answers, so a larger value does not slow a
// start that succeeds.
constexpr int kStartMs = 20000; // a bound on a hang only

// Runs a compositor's tool as a client of it; true when it exits with 0.
bool RunClient(const Compositor &compositor, std::vector<std::string> argv, std::string *out,
               int timeout_ms = 10000)
{
	ChildOptions options;
	options.argv = std::move(argv);
	options.setenv = WaylandEnvironment(compositor);
	// Weston has no such socket, so the field stays empty there and the same function serves both
	// compositors.
	if (!compositor.sway_socket.empty())
		options.setenv.push_back({"SWAYSOCK", compositor.sway_socket});
	Child child;
	std::string error;
	// An empty argv[0] is what a caller passes on when FindOnPath finds no such tool, and it
	// counts as a failed run.
	if (options.argv[0].empty() || !Spawn(options, &child, &error))
		return false;
	bool ended = WaitExit(&child, timeout_ms);
	Kill(&child);
	// The output is handed over even when the tool fails or runs out of time; only a tool that
	// could not be spawned leaves *out untouched.
	if (out)
		*out = child.out;
	return ended && ExitCode(child) == 0;
}

// True once a client can connect to the socket (it exists before it listens).
bool Accepts(const std::string &path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The structure is zeroed and at most one byte less than sun_path holds is copied, so the name
	// stays null-terminated.
	strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
	bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
	if (fd >= 0)
		close(fd);
	return ok;
}

// Polls without blocking and reaps the process when it has ended. The pid then becomes -1, so that
// later calls return true at once and no signal goes to a number the system may have given to
// another process.
bool Exited(Compositor *compositor)
{
	if (compositor->pid <= 0)
		return true;
	if (waitpid(compositor->pid, nullptr, WNOHANG) != compositor->pid)
		return false;
	compositor->pid = -1;
	return true;
}

// The last 2000 bytes of the file, for an error message: a log of 5000 bytes is cut at offset
// 3000, a shorter one is returned whole.
std::string Tail(const std::string &path)
{
	std::string text = ReadFile(path);
	return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Forks and runs argv with the environment, its output to the log, as the
// given user when uid is not -1.
bool Launch(Compositor *compositor, const std::vector<std::string> &args,
            const std::vector<std::pair<std::string, std::string>> &set, uid_t uid, gid_t gid,
            std::string *error)
{
	// execve does not search PATH, so the program is looked up here, which also lets a missing one
	// be reported through *error instead of as an exit code of the child.
	std::string path = FindOnPath(args[0]);
	if (path.empty()) {
		*error = args[0] + " not found (make test installs it)";
		return false;
	}
	std::vector<std::string> env =
	    ChildEnvironment(set, {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK"});
	// execve takes arrays of writable pointers that end in null. They point into env and copy, so
	// neither may change before the exec. All of it is built before the fork, which leaves the
	// child no memory to allocate for them.
	std::vector<char *> envp, argv;
	for (auto &e : env)
		envp.push_back(&e[0]);
	envp.push_back(nullptr);
	std::vector<std::string> copy = args;
	for (auto &a : copy)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);
	// Opened before the fork and the change of user, so the child writes through a descriptor it
	// inherits and needs no right of its own to the file.
	int log = open(compositor->log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	pid_t pid = fork();
	if (pid == 0) {
		ResetChildSignals();
		int null = open("/dev/null", O_RDONLY);
		// dup2 leaves close-on-exec off on the new descriptors, so 0, 1 and 2 survive the exec
		// while the original log descriptor closes.
		dup2(null, 0);
		dup2(log, 1);
		dup2(log, 2);
		// Groups go first, then the group, then the user: after setuid the process would no longer
		// have the right to change the other two.
		if (uid != static_cast<uid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
			_exit(126);
		// A change of user clears the parent-death signal.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (chdir(compositor->runtime_dir.c_str()) != 0)
			_exit(126);
		execve(path.c_str(), argv.data(), envp.data());
		// _exit rather than exit, so that the child does not run the parent's exit handlers or
		// flush its copied stdio buffers.
		_exit(127);
	}
	if (log >= 0)
		close(log);
	if (pid < 0) {
		*error = std::string("fork: ") + strerror(errno);
		return false;
	}
	compositor->pid = pid;
	return true;
}

bool MakeRuntimeDir(Compositor *compositor, std::string *error)
{
	// mkdtemp writes the chosen name over the X's, hence an array and not a pointer to a literal.
	// The directory gets mode 0700, which suits XDG_RUNTIME_DIR, as that must belong to one user
	// alone.
	char name[] = "/tmp/fv-wayland-XXXXXX";
	if (!mkdtemp(name)) {
		*error = std::string("mkdtemp: ") + strerror(errno);
		return false;
	}
	compositor->runtime_dir = name;
	compositor->log = compositor->runtime_dir + "/compositor.log";
	return true;
}

} // namespace

std::vector<std::pair<std::string, std::string>> WaylandEnvironment(const Compositor &compositor)
{
	std::vector<std::pair<std::string, std::string>> env = {
	    {"XDG_RUNTIME_DIR", compositor.runtime_dir}, {"WAYLAND_DISPLAY", compositor.display}};
	// StartWeston fills x_display once XWayland has reported its display; while it is empty, no
	// DISPLAY entry is added.
	if (!compositor.x_display.empty())
		env.push_back({"DISPLAY", compositor.x_display});
	return env;
}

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
	// As a uid_t, -1 is the value Launch takes to mean that the current user is kept.
	uid_t uid = -1;
	gid_t gid = -1;
	if (geteuid() == 0) {
		struct passwd *nobody = getpwnam("nobody");
		if (!nobody) {
			*error = "no user nobody to run sway as (sway refuses root)";
			return false;
		}
		uid = nobody->pw_uid;
		gid = nobody->pw_gid;
		// The directory was made by root with mode 0700, so without this the other user could not
		// create its sockets there.
		if (chown(compositor->runtime_dir.c_str(), uid, gid) != 0) {
			*error = std::string("chown: ") + strerror(errno);
			return false;
		}
	}
	// The headless backend and the pixman renderer need neither a monitor nor a GPU, and the last
	// variable lets wlroots start without input devices. HOME leads into the temporary directory,
	// away from the real user's files.
	std::vector<std::pair<std::string, std::string>> env = {
	    {"XDG_RUNTIME_DIR", compositor->runtime_dir}, {"HOME", compositor->runtime_dir},
	    {"WLR_BACKENDS", "headless"},                 {"WLR_RENDERER", "pixman"},
	    {"WLR_LIBINPUT_NO_DEVICES", "1"}};
	if (!Launch(compositor, {"sway", "-c", config}, env, uid, gid, error))
		return false;

	// Its IPC is served from the main loop, so an answer there means the
	// outputs and the Wayland socket are up.
	double deadline = NowMs() + kStartMs;
	while (NowMs() < deadline) {
		if (Exited(compositor)) {
			*error = "sway exited at start-up:\n" + Tail(compositor->log);
			return false;
		}
		// Sway chooses both socket names, so they are looked for: "wayland-1" is taken while
		// "wayland-1.lock" is skipped. The display is kept as a bare name, to be resolved against
		// XDG_RUNTIME_DIR, but the IPC socket as a full path, which is what swaymsg gets after -s.
		for (const auto &entry : std::filesystem::directory_iterator(compositor->runtime_dir)) {
			std::string name = entry.path().filename();
			if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
				compositor->display = name;
			if (name.rfind("sway-ipc.", 0) == 0)
				compositor->sway_socket = entry.path();
		}
		if (!compositor->display.empty() && !compositor->sway_socket.empty() &&
		    SwayMsg(*compositor, {"-t", "get_version"}))
			return true;
		usleep(10000);
	}
	*error = "sway did not start:\n" + Tail(compositor->log);
	// This deletes the log with its directory, so the tail has to be copied into *error before it.
	StopCompositor(compositor);
	return false;
}

bool StartWeston(Compositor *compositor, bool xwayland, std::string *error)
{
	if (!MakeRuntimeDir(compositor, error))
		return false;
	compositor->display = "wayland-fv";
	// Weston 10 names the backend by its module and renders nothing unless
	// told; later ones take --renderer.
	std::string help;
	// The help text decides between the two sets of options. If weston cannot be run, help stays
	// empty, and Launch below reports the missing program.
	RunClient(*compositor, {FindOnPath("weston"), "--help"}, &help);
	// An idle time of 0 keeps weston from blanking the output when no input comes. Its own log
	// goes to the file that the loop below searches for the X display.
	std::vector<std::string> args = {"weston", "--socket=" + compositor->display, "--idle-time=0",
	                                 "--log=" + compositor->log};
	if (help.find("--renderer") != std::string::npos) {
		args.push_back("--backend=headless");
		args.push_back("--renderer=pixman");
	} else {
		args.push_back("--backend=headless-backend.so");
		args.push_back("--use-pixman");
	}
	// The umask narrows the mode given to mkdir, so chmod sets it again, but only on a directory
	// created here; an existing one keeps its mode.
	if (xwayland) {
		// Weston 14 crashes when the X socket directory is missing (as in a
		// fresh /tmp); an X server makes it itself, so we do as one.
		if (mkdir("/tmp/.X11-unix", 01777) == 0)
			chmod("/tmp/.X11-unix", 01777);
		args.push_back("--xwayland");
	}
	if (!Launch(compositor, args, {{"XDG_RUNTIME_DIR", compositor->runtime_dir}}, -1, -1, error))
		return false;

	const std::string listening = "xserver listening on display ";
	double deadline = NowMs() + kStartMs;
	while (NowMs() < deadline) {
		if (Exited(compositor)) {
			*error = "weston exited at start-up:\n" + Tail(compositor->log);
			return false;
		}
		if (xwayland && compositor->x_display.empty()) {
			std::string log = ReadFile(compositor->log);
			// The line may be only half written when the log is read, so it counts once its
			// newline is there. "xserver listening on display :1" then gives ":1"; until that,
			// each round reads the log again.
			size_t at = log.find(listening);
			if (at != std::string::npos) {
				size_t end = log.find('\n', at);
				if (end != std::string::npos)
					compositor->x_display = log.substr(at + listening.size(), end - at - listening.size());
			}
		}
		if ((!xwayland || !compositor->x_display.empty()) &&
		    Accepts(compositor->runtime_dir + "/" + compositor->display))
			return true;
		usleep(10000);
	}
	*error = "weston did not start:\n" + Tail(compositor->log);
	StopCompositor(compositor);
	return false;
}

void StopCompositor(Compositor *compositor)
{
	if (compositor->pid > 0) {
		kill(compositor->pid, SIGTERM);
		// At most 200 rounds of 10 ms, so about two seconds to end by itself. Exited sets the pid
		// to -1 when it reaps the process, and the test after the loop relies on that.
		for (int i = 0; i < 200 && !Exited(compositor); ++i)
			usleep(10000);
		if (compositor->pid > 0) {
			kill(compositor->pid, SIGKILL);
			// This wait may block, because SIGKILL can be neither caught nor ignored, and it
			// leaves no zombie.
			waitpid(compositor->pid, nullptr, 0);
			compositor->pid = -1;
		}
	}
	// The path is cleared after removal, so a second call finds nothing to do. With the
	// error_code, a failed removal does not throw.
	if (!compositor->runtime_dir.empty()) {
		std::error_code ignored;
		std::filesystem::remove_all(compositor->runtime_dir, ignored);
		compositor->runtime_dir.clear();
	}
}

bool SwayMsg(const Compositor &compositor, const std::vector<std::string> &args, std::string *reply)
{
	std::vector<std::string> argv = {FindOnPath("swaymsg"), "-s", compositor.sway_socket};
	argv.insert(argv.end(), args.begin(), args.end());
	return RunClient(compositor, argv, reply);
}

bool WaitForSwayFocus(const Compositor &compositor, pid_t pid, int timeout_ms)
{
	std::string criteria = "[pid=" + std::to_string(pid) + "]";
	double deadline = NowMs() + timeout_ms;
	do {
		std::string tree;
		// The focus command fails as long as no window matches the pid, and then the loop tries
		// again. After a success the tree is read to confirm where the focus really is.
		if (SwayMsg(compositor, {criteria, "focus"}) && SwayMsg(compositor, {"-t", "get_tree"}, &tree)) {
			// The focused node's own pid is the next one, with no node of its
			// own (no "focused") in between.
			size_t focused = tree.find("\"focused\": true");
			// With focused at 900 and this pid at 1400, a next "focused" at 1700 is fine, but one
			// at 1200 would mean the pid is another node's. If there is no next one, npos is
			// larger than any offset and passes. The 7 skips the characters of the key, so atoi
			// starts at the number.
			size_t at = tree.find("\"pid\": ", focused);
			if (focused != std::string::npos && at != std::string::npos &&
			    tree.find("\"focused\"", focused + 1) > at && atoi(tree.c_str() + at + 7) == pid)
				return true;
		}
		usleep(20000);
	} while (NowMs() < deadline);
	return false;
}

bool CaptureOutput(const Compositor &compositor, Image *image, std::string *error)
{
	std::string ppm;
	if (!RunClient(compositor, {FindOnPath("grim"), "-t", "ppm", "-"}, &ppm)) {
		*error = "grim failed (is the grim package installed?)";
		return false;
	}
	// P6, width, height, 255, one whitespace, then RGB bytes.
	std::istringstream header(ppm);
	std::string magic;
	int width = 0, height = 0, max = 0;
	header >> magic >> width >> height >> max;
	// Reading max stops right behind its last digit, and exactly one whitespace byte follows. For
	// "P6 640 480 255" and a newline, tellg gives 14 and the pixels start at 15. Skipping more
	// whitespace could swallow pixel bytes that happen to look like it.
	size_t start = static_cast<size_t>(header.tellg()) + 1;
	size_t size = static_cast<size_t>(width) * height * 3;
	if (magic != "P6" || max != 255 || !header || ppm.size() < start + size) {
		*error = "grim's output is no 8-bit PPM image";
		return false;
	}
	image->width = width;
	image->height = height;
	// The depth and masks describe the packing done below, where the bytes 0x12, 0x34, 0x56 become
	// 0x123456.
	image->depth = 24;
	image->red_mask = 0xff0000;
	image->green_mask = 0x00ff00;
	image->blue_mask = 0x0000ff;
	image->pixels.resize(static_cast<size_t>(width) * height);
	const unsigned char *p = reinterpret_cast<const unsigned char *>(ppm.data() + start);
	for (size_t i = 0; i < image->pixels.size(); ++i, p += 3)
		image->pixels[i] = static_cast<unsigned long>(p[0]) << 16 | p[1] << 8 | p[2];
	return true;
}

bool WaitForWaylandWindowShowing(const Compositor &compositor, Child *program, int width, int height,
                                 const Rgb &colour, int tolerance, int timeout_ms, Image *last)
{
	double deadline = NowMs() + timeout_ms;
	do {
		// Checked before each capture, so a program that has ended fails the wait at once and not
		// only at the deadline.
		if (program->exited || WaitExit(program, 0))
			return false;
		std::string error;
		int x, y, w, h;
		// The whole output is captured, so the fill's size has to equal the window's exactly.
		// *last keeps the latest successful capture, which a caller can still look at after a
		// timeout.
		if (CaptureOutput(compositor, last, &error) && FindFill(*last, colour, tolerance, &x, &y, &w, &h) &&
		    w == width && h == height)
			return true;
		Pump(program, 20);
	} while (NowMs() < deadline);
	return false;
}

void VirtualKeyboard::Global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                             uint32_t)
{
	VirtualKeyboard *self = static_cast<VirtualKeyboard *>(data);
	// Of several seats the first is kept. Version 1 is enough for both objects, as only their
	// basic requests are used.
	if (strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_)
		self->seat_ = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
	else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
		self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1 *>(
		    wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

// On failure the objects made so far stay in the members, and the destructor releases them.
bool VirtualKeyboard::Open(const Compositor &compositor, const std::string &layout, std::string *error)
{
	// libwayland keeps the pointer to the listener and does not copy it, so it has to outlive this
	// call. Globals that are removed later are ignored.
	static const wl_registry_listener listener = {Global, [](void *, wl_registry *, uint32_t) {}};
	// An absolute path is used as it is, so the XDG_RUNTIME_DIR of this process plays no part.
	std::string socket = compositor.runtime_dir + "/" + compositor.display;
	display_ = wl_display_connect(socket.c_str());
	if (!display_) {
		*error = "cannot connect to " + socket;
		return false;
	}
	registry_ = wl_display_get_registry(display_);
	wl_registry_add_listener(registry_, &listener, this);
	// Returns after the compositor has answered the registry request, so Global has by then seen
	// every interface on offer.
	wl_display_roundtrip(display_);
	if (!seat_ || !manager_) {
		*error = "the compositor offers no seat or no zwp_virtual_keyboard_manager_v1";
		return false;
	}
	keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
	// The protocol refuses keys from a keyboard without a keymap, so one is sent before Open
	// succeeds.
	return SetKeymap(layout, error);
}

bool VirtualKeyboard::SetKeymap(const std::string &layout, std::string *error)
{
	struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	struct xkb_rule_names names = {"evdev", "pc105", layout.c_str(), "", ""};
	// Each step runs only if the one before gave a result, and both unref functions accept null,
	// so a single check of text covers every failure.
	struct xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
	                                    : nullptr;
	char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
	xkb_keymap_unref(keymap);
	xkb_context_unref(context);
	if (!text) {
		*error = "xkbcommon cannot make a keymap for layout " + layout;
		return false;
	}
	// The text is a malloc'ed string owned by the caller. With a copy it can be freed before
	// SendKeymap and its several returns.
	std::string copy = text;
	free(text);
	return SendKeymap(copy, error);
}

bool VirtualKeyboard::SendKeymap(const std::string &text, std::string *error)
{
	// The terminating null is counted and written too, so the shared file holds a complete C
	// string.
	size_t size = text.size() + 1;
	int fd = memfd_create("fv-keymap", MFD_CLOEXEC);
	if (fd < 0 || write(fd, text.c_str(), size) != static_cast<ssize_t>(size)) {
		*error = std::string("memfd: ") + strerror(errno);
		if (fd >= 0)
			close(fd);
		return false;
	}
	// The request carries a copy of the descriptor.
	zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
	close(fd);
	// The request itself returns nothing. A protocol error ends the connection, and the roundtrip
	// is where that shows.
	if (wl_display_roundtrip(display_) < 0) {
		*error = "the compositor refused the keymap";
		return false;
	}
	return true;
}

bool VirtualKeyboard::Key(uint32_t code, bool press)
{
	if (!keyboard_)
		return false;
	zwp_virtual_keyboard_v1_key(keyboard_, static_cast<uint32_t>(NowMs()), code,
	                            press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
	// Waits until the compositor has handled the key, so one call's key is processed before the
	// next is sent.
	return wl_display_roundtrip(display_) >= 0;
}

// Members are null where Open stopped early. The protocol objects belong to the connection, so
// they are destroyed before it is closed.
VirtualKeyboard::~VirtualKeyboard()
{
	if (!display_)
		return;
	if (keyboard_)
		zwp_virtual_keyboard_v1_destroy(keyboard_);
	if (manager_)
		zwp_virtual_keyboard_manager_v1_destroy(manager_);
	if (seat_)
		wl_seat_destroy(seat_);
	if (registry_)
		wl_registry_destroy(registry_);
	wl_display_disconnect(display_);
}

} // namespace fv
