// Headless weston, with XWayland when asked: a session that offers Wayland
// and X11 at once, where the program's SDL picks one. Weston gives clients no
// screen capture nor a keyboard of theirs, and has no command to close a
// Wayland window; an X window it closes as any window manager does.
#include <X11/Xatom.h>

#include "session.h"
#include "weston.h"
#include "x11.h"

namespace fv {

namespace {

// A client window of the given size anywhere under parent, mapped or not yet:
// weston's window manager puts each X window in a frame of its own.
Window FindClientWindow(Display *dpy, Window parent, int width, int height)
{
	Window root, up, *children = nullptr;
	unsigned count = 0;
	Window found = None;
	if (!XQueryTree(dpy, parent, &root, &up, &children, &count))
		return None;
	Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
	for (unsigned i = 0; i < count && found == None; ++i) {
		XWindowAttributes a;
		Atom type;
		int format;
		unsigned long items, left;
		unsigned char *data = nullptr;
		if (XGetWindowAttributes(dpy, children[i], &a) && a.width == width && a.height == height &&
		    XGetWindowProperty(dpy, children[i], protocols, 0, 8, False, XA_ATOM, &type, &format, &items, &left,
		                       &data) == Success &&
		    type == XA_ATOM)
			found = children[i];
		if (data)
			XFree(data);
		if (found == None)
			found = FindClientWindow(dpy, children[i], width, height);
	}
	if (children)
		XFree(children);
	XSync(dpy, False);
	TakeXError();
	return found;
}

class WestonSession : public Session {
public:
	explicit WestonSession(bool xwayland) : xwayland_(xwayland) {}
	~WestonSession() override { Stop(); }

	std::string Name() const override { return xwayland_ ? "WestonXwayland" : "Weston"; }
	bool Start(std::string *error) override
	{
		window_ = None;
		if (!StartWeston(&compositor_, xwayland_, error))
			return false;
		if (xwayland_ && !(dpy_ = Connect(compositor_.x_display))) {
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
	bool OffersX11() const override { return xwayland_; }
	void Environment(ChildOptions *options) const override
	{
		for (const auto &e : WaylandEnvironment(compositor_))
			options->setenv.push_back(e);
		if (!xwayland_)
			options->unsetenv.push_back("DISPLAY");
		options->setenv.push_back({"LIBGL_ALWAYS_SOFTWARE", "1"});
	}

	// SDL makes its window before the program writes its lines, on one side
	// or the other; libraries load libwayland-client and libX11 alike, so
	// the X window tells which.
	bool WaitForWindow(Child *program, const std::string &ready, int timeout_ms, std::string *why) override
	{
		if (!WaitForOutput(program, ready, timeout_ms)) {
			*why = program->exited ? "the program ended" : "the program did not write that its window is up";
			return false;
		}
		window_ = dpy_ ? FindClientWindow(dpy_, DefaultRootWindow(dpy_), 320, 240) : None;
		return true;
	}
	bool WindowIsWayland() const override { return window_ == None; }

	std::string Cannot(Can what) const override
	{
		switch (what) {
		case Can::kReadPixels:
			return "weston gives its clients no screen capture";
		case Can::kTypeEscape:
		case Can::kSendEscape:
			return "weston gives its clients no keyboard of their own";
		case Can::kCloseRequest:
			return window_ != None ? "" : "the window is a Wayland one, and weston sends no close request on command";
		case Can::kXInput:
			return "the X server is XWayland, whose input comes from weston";
		}
		return "";
	}
	bool Close(std::string *error) override
	{
		if (window_ == None)
			return Session::Close(error);
		SendClose(dpy_, window_);
		return true;
	}

private:
	bool xwayland_;
	Compositor compositor_;
	Display *dpy_ = nullptr;
	Window window_ = None;
};

} // namespace

std::unique_ptr<Session> MakeWestonSession(bool xwayland)
{
	return std::make_unique<WestonSession>(xwayland);
}

} // namespace fv
