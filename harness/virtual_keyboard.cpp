/*
 * Types into a compositor as a Wayland client with a virtual keyboard of its own. Open connects,
 * binds the seat and the keyboard manager through Global, creates the keyboard and hands it a
 * keymap compiled by xkbcommon; Key can then send presses and releases. Each stage ends in a
 * roundtrip, which makes the asynchronous protocol behave like calls that succeed or fail. What a
 * failed Open leaves behind is released by the destructor.
 */
#include "virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace fv {

// Called from within Open's roundtrip, once per global the compositor announces. The first seat is
// kept and later ones are passed over.
void VirtualKeyboard::Global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                             uint32_t)
{
	VirtualKeyboard *self = static_cast<VirtualKeyboard *>(data);
	if (strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_)
		self->seat_ = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
	else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
		self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1 *>(
		    wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

bool VirtualKeyboard::Open(const Compositor &compositor, const std::string &layout, std::string *error)
{
	// Static because libwayland keeps the pointer, not a copy, for as long as the registry lives.
	static const wl_registry_listener listener = {Global, [](void *, wl_registry *, uint32_t) {}};
	std::string socket = compositor.runtime_dir + "/" + compositor.display;
	display_ = wl_display_connect(socket.c_str());
	if (!display_) {
		*error = "cannot connect to " + socket;
		return false;
	}
	registry_ = wl_display_get_registry(display_);
	wl_registry_add_listener(registry_, &listener, this);
	// Returns once the compositor has answered everything sent before it, so all its present
	// globals have gone through Global by then.
	wl_display_roundtrip(display_);
	if (!seat_ || !manager_) {
		*error = "the compositor offers no seat or no zwp_virtual_keyboard_manager_v1";
		return false;
	}
	keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
	return SetKeymap(layout, error);
}

bool VirtualKeyboard::SetKeymap(const std::string &layout, std::string *error)
{
	struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	struct xkb_rule_names names = {"evdev", "pc105", layout.c_str(), "", ""};
	struct xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
	                                    : nullptr;
	char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
	// Both unref calls accept null, so the failure paths need no branches of their own; the text
	// is a separate allocation and outlives them.
	xkb_keymap_unref(keymap);
	xkb_context_unref(context);
	if (!text) {
		*error = "xkbcommon cannot make a keymap for layout " + layout;
		return false;
	}
	std::string copy = text;
	free(text);
	return SendKeymap(copy, error);
}

bool VirtualKeyboard::SendKeymap(const std::string &text, std::string *error)
{
	// Counts the terminating NUL, which is written to the descriptor with the text.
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
	// A protocol error raised by the keymap shows up here as a negative result, not at the request
	// itself.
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
	// The code is the kernel's own, as in input-event-codes.h, without the 8 that XKB keycodes
	// add: Escape goes out as 1, not 9.
	zwp_virtual_keyboard_v1_key(keyboard_, static_cast<uint32_t>(NowMs()), code,
	                            press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
	// Waits until the compositor has processed the key; a lost connection gives false.
	return wl_display_roundtrip(display_) >= 0;
}

VirtualKeyboard::~VirtualKeyboard()
{
	// Without a connection nothing else was created. Otherwise the objects go before the display
	// they belong to, skipping those Open did not reach.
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
