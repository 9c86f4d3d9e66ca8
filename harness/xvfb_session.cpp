// Xvfb: a private X server of the row's depth and size with no window
// manager, reached as the row's variant says (MIT-SHM or not, a Unix socket
// or TCP, with a cookie or without).
// Offers: the window's pixels (XGetImage), keys typed (XTest) or sent to the
// window, WM_DELETE_WINDOW, WM_CLASS, and the display for X's own requests;
// where the server admits only clients with its cookie, the program gets
// its file.
// Limits: X only; no window manager, so no frame, title bar or focus.
// Packages: xvfb.
#include <X11/keysym.h>

#include "session.h"
#include "x11.h"

namespace fv {

namespace {

class XvfbSession : public Session {
public:
	explicit XvfbSession(const SessionKind &kind) : kind_(kind) {}
	~XvfbSession() override { Stop(); }

	bool Start(std::string *error) override
	{
		if (!StartXvfb(&server_, kind_.depth, error, kind_.width, kind_.height, kind_.variant))
			return false;
		dpy_ = Connect(server_.display, server_.cookie);
		if (!dpy_)
			*error = "cannot connect to Xvfb at " + server_.display;
		return dpy_ != nullptr;
	}
	void Stop() override
	{
		Disconnect(&dpy_);
		StopXvfb(&server_);
	}
	void Kill() override
	{
		// Our own connection first: Xlib's IO-error handler would end us too.
		Disconnect(&dpy_);
		KillXvfb(&server_);
	}
	pid_t ServerPid() const override { return server_.process.pid; }
	void Reach(ChildOptions *options) const override
	{
		options->setenv.push_back({"DISPLAY", server_.display});
		if (!server_.xauthority.empty())
			options->setenv.push_back({"XAUTHORITY", server_.xauthority});
		options->unsetenv.push_back("WAYLAND_DISPLAY");
		options->unsetenv.push_back("WAYLAND_SOCKET");
	}

	bool WaitForWindow(Child *program, int timeout_ms, std::string *why) override
	{
		window_ = WaitForProgramWindow(dpy_, timeout_ms, program);
		if (window_ == None)
			*why = program->exited ? "the program ended" : "no 320x240 window showed the fill colour";
		return window_ != None;
	}
	bool WindowIsWayland() const override { return false; }

	bool Capture(Image *image, std::string *error) override
	{
		// The qualifier is needed: the member of the same name hides the namespace's function.
		if (fv::Capture(dpy_, window_, image))
			return true;
		*error = "the window is gone or not viewable";
		return false;
	}
	bool TypeEscape(bool press, std::string *) override
	{
		TypeKey(dpy_, window_, XK_Escape, press);
		return true;
	}
	bool SendEscape(bool press, std::string *) override
	{
		SendKey(dpy_, window_, XK_Escape, press);
		return true;
	}
	bool Close(std::string *) override
	{
		SendClose(dpy_, window_);
		return true;
	}
	bool WindowName(std::string *name, std::string *error) override
	{
		*name = WindowClass(dpy_, window_);
		if (name->empty())
			*error = "no WM_CLASS on the window";
		return !name->empty();
	}
	Display *XDisplay() const override { return dpy_; }
	Window XWindow() const override { return window_; }

private:
	// Held by reference, so the caller's SessionKind must outlive the session.
	const SessionKind &kind_;
	XServer server_;
	Display *dpy_ = nullptr;
	Window window_ = None;
};

} // namespace

std::unique_ptr<Session> MakeXvfbSession(const SessionKind &kind)
{
	return std::make_unique<XvfbSession>(kind);
}

} // namespace fv
