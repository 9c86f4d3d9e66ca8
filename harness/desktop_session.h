// What the sessions of the desktops users log into share (kwin_session.cpp,
// mutter_session.cpp): the compositor started with a session bus of its own
// (dbus.h), with or without the XWayland it starts itself; the program's
// window found in the output read back (or, for an X window, on XWayland);
// keys through the desktop's own input path, Alt+F4 its close request; the
// title bar's close button found in the output (CloseButtonAt).
// Limits: one program's window at a time, the output's only one of its size
// and colour.
// Packages: dbus, xwayland where the desktop starts it.
#pragma once

#include <cstdint>

#include "compositor.h"
#include "dbus.h"
#include "session.h"

namespace fv {

class DesktopSession : public Session {
public:
	DesktopSession(const char *desktop, bool xwayland, int scale = 1)
	    : desktop_(desktop), xwayland_(xwayland), scale_(scale)
	{
	}

	pid_t ServerPid() const override { return compositor_.process.pid; }
	void Reach(ChildOptions *options) const override;
	bool WaitForWindow(Child *program, int timeout_ms, std::string *why) override;
	bool WindowIsWayland() const override { return window_ == None; }
	bool Capture(Image *image, std::string *error) override;
	bool TypeEscape(bool press, std::string *error) override { return Key(kEscape, press, error); }
	bool Close(std::string *error) override;
	bool WindowName(std::string *name, std::string *error) override;
	bool Screen(Image *image, std::string *error) override { return ReadOutput(image, error); }
	std::string LogDir() const override { return compositor_.runtime_dir; }

protected:
	static constexpr uint32_t kEscape = 1; // evdev's KEY_ESC
	// The whole output as the desktop shows it.
	virtual bool ReadOutput(Image *image, std::string *error) = 0;
	// An evdev key through the desktop's input path.
	virtual bool Key(uint32_t code, bool press, std::string *error) = 0;
	// The app_id of the program's Wayland window, as the desktop lists it.
	virtual bool WaylandName(std::string *, std::string *error) { return Session::WindowName(nullptr, error); }
	// The program's window in the output read back: a rectangle of the fill
	// colour as large as the scale makes it, with none of the colour along
	// its sides (FindFillRectangle). False with *error when there is none.
	bool FindWindowInOutput(const Image &output, int *x, int *y, int *w, int *h, std::string *error) const;
	// Where the close button of the window's title bar is in the output,
	// the desktop's own or the one SDL draws (CloseButtonAt).
	bool FindCloseButton(int *x, int *y, std::string *error);

	// With XWayland: the shell command the desktop is to run in its session,
	// which tells XWayland's display, and with xauthority the file XWayland
	// wants a client's cookie from (mutter's; KWin's XWayland takes its
	// user's clients without one).
	std::string TellXDisplay(bool xauthority) const;
	// Starts the compositor, in the runtime directory already made, and waits
	// for its socket (and for XWayland, then connects to it).
	bool Launch(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env,
	            std::string *error);
	// Ends the compositor and the bus; Kill's part of it, as a crash would.
	void StopDesktop();
	void KillDesktop();

	const char *desktop_;
	bool xwayland_;
	int scale_; // of the output: the window shows this many pixels a side for each of its own
	Compositor compositor_;
	SessionBus bus_;
	Display *xwayland_dpy_ = nullptr;
	Window window_ = None;
	std::string xauthority_;
	std::string x_name_; // the X window's class
	pid_t program_ = -1;
};

} // namespace fv
