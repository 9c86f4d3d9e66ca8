// WestonXwayland: headless weston (weston.h) with XWayland, Wayland and X11
// at once, where the program's SDL picks one.
// Offers: an X window's close request, which weston's window manager sends
// as any does.
// Limits: weston gives its clients no screen capture nor a keyboard of
// theirs, and has no command to close a Wayland window: the window is known
// to be up from the program's own line.
// Packages: weston, xwayland.
#include "expected.h"
#include "session.h"
#include "weston.h"
#include "x11.h"

namespace fv {

namespace {

class WestonSession : public Session {
public:
	~WestonSession() override { Stop(); }

	bool Start(std::string *error) override
	{
		window_ = None;
		if (!StartWeston(&compositor_, error))
			return false;
		if (!(dpy_ = Connect(compositor_.x_display))) {
			*error = "cannot connect to XWayland at " + compositor_.x_display;
			return false;
		}
		return true;
	}
	void Stop() override
	{
		Disconnect(&dpy_);
		StopCompositor(&compositor_);
	}
	void Kill() override
	{
		Disconnect(&dpy_);
		KillCompositor(&compositor_);
	}
	pid_t ServerPid() const override { return compositor_.process.pid; }
	void Reach(ChildOptions *options) const override
	{
		for (const auto &e : WaylandEnvironment(compositor_))
			options->setenv.push_back(e);
	}

	// SDL makes its window before the program writes its lines, on one side
	// or the other; libraries load libwayland-client and libX11 alike, so
	// the X window tells which. Weston's window manager frames it, and may
	// not have mapped it yet.
	bool WaitForWindow(Child *program, int timeout_ms, std::string *why) override
	{
		// Its last line, as a pipe or a terminal (CR LF) has it.
		const std::string loop = expected::kLoopStart.substr(0, expected::kLoopStart.size() - 1);
		if (!WaitForOutput(program, loop, timeout_ms)) {
			*why = program->exited ? "the program ended" : "the program did not write that its window is up";
			return false;
		}
		ProgramWindow any;
		any.viewable = false;
		std::vector<Window> windows = FindProgramWindows(dpy_, any);
		window_ = windows.empty() ? None : windows.front();
		return true;
	}
	bool WindowIsWayland() const override { return window_ == None; }
	std::string LogDir() const override { return compositor_.runtime_dir; }

	bool Close(std::string *error) override
	{
		if (window_ == None)
			return Session::Close(error);
		SendClose(dpy_, window_);
		return true;
	}

private:
	Compositor compositor_;
	Display *dpy_ = nullptr;
	Window window_ = None;
};

} // namespace

std::unique_ptr<Session> MakeWestonSession(const SessionKind &)
{
	return std::make_unique<WestonSession>();
}

} // namespace fv
