// A private headless Wayland compositor (sway, or weston with XWayland), the
// program's window found and read back through it, and a keyboard of our own
// that the compositor forwards to the focused window.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "process.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace fv {

struct Compositor {
	pid_t pid = -1;
	std::string runtime_dir; // its own XDG_RUNTIME_DIR, removed by StopCompositor
	std::string display;     // WAYLAND_DISPLAY, a socket in runtime_dir
	std::string sway_socket; // sway's IPC socket (SWAYSOCK); empty for weston
	std::string x_display;   // weston --xwayland: the Xwayland display, ":N"
	std::string log;         // what the compositor wrote
};

// Starts headless sway on the pixman renderer with one output, no bar, no
// swaybg, no XWayland, no borders and every window floating, and waits until it answers
// on its IPC socket. As root it runs as nobody: sway refuses root.
bool StartSway(Compositor *compositor, std::string *error);
// Starts headless weston, with XWayland when asked, and waits until it
// accepts clients (and, with XWayland, listens on its X display).
bool StartWeston(Compositor *compositor, bool xwayland, std::string *error);
// Terminates the compositor (SIGTERM, then SIGKILL), reaps it and removes its
// runtime directory. Safe to repeat, and after the compositor was killed.
void StopCompositor(Compositor *compositor);
// What a client of the compositor needs in its environment.
std::vector<std::pair<std::string, std::string>> WaylandEnvironment(const Compositor &compositor);

// Runs swaymsg with the arguments (a command, or -t TYPE); true when sway
// accepted it. *reply gets its output.
bool SwayMsg(const Compositor &compositor, const std::vector<std::string> &args, std::string *reply = nullptr);
// Waits until the process's window exists and sway has given it the keyboard
// focus (it asks for the focus once the window is there).
bool WaitForSwayFocus(const Compositor &compositor, pid_t pid, int timeout_ms);
// The whole output as the compositor shows it, through wlroots' screencopy
// (grim). The image has 8-bit channels.
bool CaptureOutput(const Compositor &compositor, Image *image, std::string *error);
// Polls the output until it shows a width x height rectangle of the colour
// (each channel within tolerance) and no more of it, reading the program's
// output meanwhile; false at once if the program ends. *last gets the last
// capture, for a report when it never does.
bool WaitForWaylandWindowShowing(const Compositor &compositor, Child *program, int width, int height,
                                 const Rgb &colour, int tolerance, int timeout_ms, Image *last);

// A keyboard of our own on the compositor's seat (zwp_virtual_keyboard_v1),
// kept for as long as the object lives: a keyboard that comes and goes would
// change the seat under the program at every key.
class VirtualKeyboard {
public:
	VirtualKeyboard() = default;
	~VirtualKeyboard();
	VirtualKeyboard(const VirtualKeyboard &) = delete;
	VirtualKeyboard &operator=(const VirtualKeyboard &) = delete;

	// Connects, creates the keyboard and gives it the layout's keymap.
	bool Open(const Compositor &compositor, const std::string &layout, std::string *error);
	// Replaces the keymap, as a user's layout switch does.
	bool SetKeymap(const std::string &layout, std::string *error);
	// Replaces the keymap with one given as XKB text.
	bool SendKeymap(const std::string &text, std::string *error);
	// A press or release of an evdev key code (KEY_ESC is 1); false once the
	// compositor is gone.
	bool Key(uint32_t code, bool press);

private:
	wl_display *display_ = nullptr;
	wl_registry *registry_ = nullptr;
	wl_seat *seat_ = nullptr;
	zwp_virtual_keyboard_manager_v1 *manager_ = nullptr;
	zwp_virtual_keyboard_v1 *keyboard_ = nullptr;
	static void Global(void *data, wl_registry *registry, uint32_t name, const char *interface,
	                   uint32_t version);
};

} // namespace fv
