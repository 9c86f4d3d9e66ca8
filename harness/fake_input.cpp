/*
 * Connects to KWin as a Wayland client of its own and sends it keys, pointer positions and
 * buttons. Open has to succeed first: its roundtrip lets Global bind the input object, which it
 * then authenticates. The senders refuse to run without that object and end in Flush, which waits
 * until KWin has taken the request.
 */
#include "fake_input.h"

#include <wayland-client.h>

#include <cstring>

#include "fake-input-client-protocol.h"

namespace fv {

void FakeInput::Global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
	FakeInput *self = static_cast<FakeInput *>(data);
	// Version 4 brought keyboard_key.
	if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
		self->input_ = static_cast<org_kde_kwin_fake_input *>(
		    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

bool FakeInput::Open(const Compositor &compositor, std::string *error)
{
	// Static because libwayland keeps the pointer to the listener instead of copying it.
	static const wl_registry_listener listener = {Global, [](void *, wl_registry *, uint32_t) {}};
	display_ = wl_display_connect((compositor.runtime_dir + "/" + compositor.display).c_str());
	registry_ = display_ ? wl_display_get_registry(display_) : nullptr;
	if (!registry_ || wl_registry_add_listener(registry_, &listener, this) != 0 || wl_display_roundtrip(display_) < 0) {
		*error = "cannot connect to KWin at " + compositor.display;
		return false;
	}
	// The roundtrip has delivered every global by now, so a null input_ means that none matched,
	// not that it is still to come.
	if (!input_) {
		*error = "KWin offers no org_kde_kwin_fake_input of version 4";
		return false;
	}
	org_kde_kwin_fake_input_authenticate(input_, "fenetre-verte tests", "typing into the program under test");
	return Flush();
}

bool FakeInput::Flush()
{
	// A roundtrip rather than a plain flush: it waits for the answer, so a compositor that has
	// gone shows up as false.
	return display_ && wl_display_roundtrip(display_) >= 0;
}

bool FakeInput::Key(uint32_t code, bool press)
{
	if (!input_)
		return false;
	org_kde_kwin_fake_input_keyboard_key(input_, code, press);
	return Flush();
}

bool FakeInput::MoveTo(double x, double y)
{
	if (!input_)
		return false;
	// Wayland's fixed-point numbers count 256ths: 10.5 is sent as 2688.
	org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x), wl_fixed_from_double(y));
	return Flush();
}

bool FakeInput::Button(uint32_t button, bool press)
{
	if (!input_)
		return false;
	org_kde_kwin_fake_input_button(input_, button, press);
	return Flush();
}

FakeInput::~FakeInput()
{
	// The proxies go before the display whose connection they use. The checks let this run after
	// an Open that failed halfway.
	if (input_)
		org_kde_kwin_fake_input_destroy(input_);
	if (registry_)
		wl_registry_destroy(registry_);
	if (display_)
		wl_display_disconnect(display_);
}

} // namespace fv
