// A session the program runs in: a display server or compositor of our own,
// what the program needs to reach it, and what a user's desktop does to the
// program's window there. Each kind is a file of its own (xvfb_session.cpp,
// sway_session.cpp, weston_session.cpp, kwin_session.cpp,
// mutter_session.cpp), listed in session.cpp.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"

namespace fv {

// What a session may or may not be able to do; Session::Cannot says why not.
enum class Can {
	kReadPixels,   // Capture
	kTypeEscape,   // TypeEscape
	kSendEscape,   // SendEscape
	kCloseRequest, // Close
	kXInput,       // XDisplay and XWindow: X's own input requests
};

class Session {
public:
	virtual ~Session() = default;

	// The name tests are instantiated under: Xvfb, Sway, WestonXwayland...
	virtual std::string Name() const = 0;
	// Starts the server (and whatever the session runs beside it); false with
	// *error set when it cannot, e.g. when it is not installed.
	virtual bool Start(std::string *error) = 0;
	// Ends it and removes what it left. Safe to repeat, and after Kill.
	virtual void Stop() = 0;
	// Kills the server under the program, as a crash would, and reaps it.
	virtual void Kill() = 0;
	// The server's process, for its CPU time.
	virtual pid_t ServerPid() const = 0;
	// Whether a program with X11 only (SDL 1.2.15) can show a window here.
	virtual bool OffersX11() const = 0;
	// Adds to the program's options what reaches this session (DISPLAY, or
	// WAYLAND_DISPLAY and XDG_RUNTIME_DIR...) and removes what would reach
	// another.
	virtual void Environment(ChildOptions *options) const = 0;

	// Waits until the program's window is up: showing the fill colour where
	// the session reads pixels, with the keyboard focus where the session
	// gives it; where the session sees no window at all, until the program
	// has written that its window is up. False with *why when it does not in
	// timeout_ms, or at once when the program ends.
	virtual bool WaitForWindow(Child *program, int timeout_ms, std::string *why) = 0;
	// Whether that window is a Wayland one (else an X one).
	virtual bool WindowIsWayland() const = 0;

	// Empty when the session can do it (once the window is up); else why not,
	// for a test to skip with.
	virtual std::string Cannot(Can what) const = 0;
	// The window's pixels: the window itself on X, the whole output on a
	// compositor that shows it.
	virtual bool Capture(Image *image, std::string *error);
	// An Escape press or release through the session's input path, as a
	// keyboard would type it into the focused window.
	virtual bool TypeEscape(bool press, std::string *error);
	// An Escape event given straight to the window, past the input path.
	virtual bool SendEscape(bool press, std::string *error);
	// The desktop's close request to the window.
	virtual bool Close(std::string *error);
	// The name the desktop knows the window by, which it matches to a
	// desktop entry: WM_CLASS's class on X, the app_id on Wayland. By
	// default on X only, where the session gives its window; empty when the
	// session can tell, else why not.
	virtual bool WindowName(std::string *name, std::string *error);
	virtual std::string CannotName() const;
	// A pointer click on the close button of the window's title bar, as a
	// user ends it; empty when the session can, else why not.
	virtual bool ClickClose(std::string *error);
	virtual std::string CannotClickClose() const { return Name() + " has no title bar to click here"; }
	// On X: the connection and the program's window, for X's own requests.
	virtual Display *XDisplay() const { return nullptr; }
	virtual Window XWindow() const { return None; }
};

// The names of the sessions this harness was built with.
std::vector<std::string> SessionNames();
// A session of that name, not started; null with *error set when there is
// none (unknown, or built without Wayland).
std::unique_ptr<Session> MakeSession(const std::string &name, std::string *error);

// Each session file's maker.
std::unique_ptr<Session> MakeXvfbSession(int depth);
std::unique_ptr<Session> MakeSwaySession();
std::unique_ptr<Session> MakeWestonSession();
std::unique_ptr<Session> MakeKwinSession(bool xwayland);
std::unique_ptr<Session> MakeMutterSession(bool xwayland, int scale = 1);

} // namespace fv
