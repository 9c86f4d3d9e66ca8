// KWin's fake input (org_kde_kwin_fake_input): keys and the pointer of our
// own, on the seat KWin gives the focused window. KWin offers it only when
// started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
#pragma once

#include <cstdint>
#include <string>

#include "compositor.h"

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace fv {

class FakeInput {
public:
	FakeInput() = default;
	~FakeInput();
	FakeInput(const FakeInput &) = delete;
	FakeInput &operator=(const FakeInput &) = delete;

	bool Open(const Compositor &compositor, std::string *error);
	// Each returns false once the compositor is gone. Key codes are evdev's
	// (KEY_ESC is 1), pointer positions in the output's logical pixels.
	bool Key(uint32_t code, bool press);
	bool MoveTo(double x, double y);
	bool Button(uint32_t button, bool press);

private:
	bool Flush();
	wl_display *display_ = nullptr;
	wl_registry *registry_ = nullptr;
	org_kde_kwin_fake_input *input_ = nullptr;
	static void Global(void *data, wl_registry *registry, uint32_t name, const char *interface,
	                   uint32_t version);
};

} // namespace fv
