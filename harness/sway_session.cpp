// Sway: headless sway (sway.h), wlroots' compositor, Wayland only, every
// window floating and borderless.
// Offers: the output read back with grim, keys through a keyboard of our own
// on its seat (virtual_keyboard.h), and `swaymsg [pid=N] kill`, the close
// request a user's binding sends (xdg_toplevel.close).
// Limits: no XWayland, no title bars; keys go to the focused window only,
// which sway gives the program's once it is up.
// Packages: sway (swaymsg with it), grim.
#include <linux/input-event-codes.h>

#include "session.h"
#include "sway.h"
#include "virtual_keyboard.h"

namespace fv {

namespace {

class SwaySession : public Session {
public:
	~SwaySession() override { Stop(); }

	bool Start(std::string *error) override
	{
		pid_ = -1;
		if (!StartSway(&compositor_, error))
			return false;
		// A keyboard of ours from before the program starts, so that the
		// program sees one keyboard with one keymap for its whole run. The
		// keymap names its layout, as a desktop's do: SDL2 takes a nameless
		// one for a virtual keyboard's and, on Debian 12 and 13, crashes when
		// a key of it is down as the window gets the focus.
		keyboard_ = std::make_unique<VirtualKeyboard>();
		return keyboard_->Open(compositor_, "us", error);
	}
	void Stop() override
	{
		keyboard_.reset();
		StopCompositor(&compositor_);
	}
	void Kill() override { KillCompositor(&compositor_); }
	pid_t ServerPid() const override { return compositor_.process.pid; }
	void Reach(ChildOptions *options) const override
	{
		for (const auto &e : WaylandEnvironment(compositor_))
			options->setenv.push_back(e);
		options->unsetenv.push_back("DISPLAY");
	}

	bool WaitForWindow(Child *program, int timeout_ms, std::string *why) override
	{
		Image last;
		double deadline = NowMs() + timeout_ms;
		if (!WaitForWaylandWindowShowing(compositor_, program, timeout_ms, &last)) {
			*why = program->exited ? "the program ended" : "sway shows " + DescribeFill(last);
			return false;
		}
		// sway sends keys to the focused window only.
		pid_ = program->pid;
		if (!WaitForSwayFocus(compositor_, pid_, static_cast<int>(deadline - NowMs()) + 1)) {
			*why = "sway did not give the window the focus";
			return false;
		}
		return true;
	}
	bool WindowIsWayland() const override { return true; }

	bool Capture(Image *image, std::string *error) override { return CaptureOutput(compositor_, image, error); }
	std::string LogDir() const override { return compositor_.runtime_dir; }
	bool TypeEscape(bool press, std::string *error) override
	{
		if (keyboard_ && keyboard_->Key(KEY_ESC, press))
			return true;
		*error = "the keyboard is gone with the compositor";
		return false;
	}
	bool Close(std::string *error) override
	{
		if (SwayMsg(compositor_, {"[pid=" + std::to_string(pid_) + "]", "kill"}, error))
			return true;
		*error = "swaymsg kill: " + *error;
		return false;
	}

private:
	Compositor compositor_;
	std::unique_ptr<VirtualKeyboard> keyboard_;
	pid_t pid_ = -1;
};

} // namespace

std::unique_ptr<Session> MakeSwaySession(const SessionKind &)
{
	return std::make_unique<SwaySession>();
}

} // namespace fv
