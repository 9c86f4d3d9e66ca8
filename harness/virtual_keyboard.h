// A keyboard of our own on a Wayland compositor's seat, which the compositor
// forwards to the focused window.
#pragma once

#include <cstdint>
#include <string>

#include "compositor.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace fv {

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
