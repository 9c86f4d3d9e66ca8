// A session the program runs in: a display server or compositor of our own,
// what the program needs to reach it, and what a user's desktop does to the
// program's window there. Each kind is a file of its own (xvfb_session.cpp,
// sway_session.cpp, weston_session.cpp, kwin_session.cpp,
// mutter_session.cpp, console_session.cpp); session.cpp's table says what
// each offers.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "image.h"
#include "process.h"
#include "x11.h"

namespace fv {

// The sessions, each a row of session.cpp's table; tests are named after
// them.
enum SessionName {
	kXvfb,           // Xvfb at 16 bits, no window manager
	kXvfb24,         // the same at 24 bits, as desktops run X
	kXvfb8,          // 8 bits, palettized
	kXvfb15,         // 15 bits
	kXvfb30,         // 30 bits, deep colour
	kXvfb24NoShm,    // 24 bits without MIT-SHM, as a remote display
	kXvfb24Tcp,      // 24 bits reached over TCP
	kSway,           // headless sway, Wayland only
	kWestonXwayland, // headless weston with XWayland
	kKwin,           // headless KWin, Wayland only, no decoration plugin
	kKwinXwayland,   // the same with the XWayland Plasma starts
	kKwinBreeze,     // KWin with Breeze's title bar
	kKwinScale2,     // KWin at scale 2, no decoration plugin
	kMutter,         // headless mutter, Wayland only
	kMutterXwayland, // the same with the XWayland GNOME starts
	kMutterScale2,   // mutter at scale 2
	kKwinXwaylandScale2,   // KwinXwayland at scale 2
	kMutterXwaylandScale2, // MutterXwayland at scale 2
	kConsole,        // a bare Linux console in qemu, on virtio-gpu
	kConsoleBochs,   // the same on bochs-display
	kConsoleNoDisplay, // the same with no display device at all
};

// What a session can do to the program's window once it is up, a bit each.
enum Can : unsigned {
	kReadPixels = 1 << 0,   // Capture
	kTypeEscape = 1 << 1,   // TypeEscape
	kSendEscape = 1 << 2,   // SendEscape
	kCloseRequest = 1 << 3, // Close
	kWindowName = 1 << 4,   // WindowName
	kClickClose = 1 << 5,   // ClickClose
	kXInput = 1 << 6,       // XDisplay and XWindow: X's own input requests
};
using Cans = unsigned;

// The SDL below the program's SDL 1.2, which picks X11 or Wayland: SDL 1.2.15
// itself, sdl12-compat on SDL2, or on SDL3 (through sdl2-compat).
enum class Stack { kSdl12, kSdl2, kSdl3 };
// kConsole: the program has the screen to itself, through KMS/DRM or the
// framebuffer.
enum class WindowKind { kNone, kX, kWayland, kConsole };

// The program's window in that session on that stack: none where SDL 1.2.15
// finds no X server.
WindowKind WindowIn(SessionName session, Stack stack);
// Whether this harness was built with the session, the program shows a
// window there on that stack, and the session can do all of needs to it.
bool Runs(SessionName session, Stack stack, Cans needs = 0);
// The name tests are instantiated under: Xvfb, Sway, WestonXwayland...
const char *NameOf(SessionName session);

class Session {
public:
	virtual ~Session() = default;

	std::string Name() const { return NameOf(name_); }
	// Whether a program with X11 only (SDL 1.2.15) can show a window here.
	bool OffersX11() const;

	// Starts the server (and whatever the session runs beside it); false with
	// *error set when it cannot.
	virtual bool Start(std::string *error) = 0;
	// Ends it and removes what it left. Safe to repeat, and after Kill.
	virtual void Stop() = 0;
	// Kills the server under the program, as a crash would, and reaps it.
	virtual void Kill() = 0;
	// The server's process, for its CPU time.
	virtual pid_t ServerPid() const = 0;
	// Adds to the program's options what reaches this session (DISPLAY, or
	// WAYLAND_DISPLAY and XDG_RUNTIME_DIR...) and removes what would reach
	// another. On a console the program runs in a guest: its command is
	// prefixed with the relay that starts it there and stands for it here.
	virtual void Environment(ChildOptions *options) const = 0;

	// Waits until the program's window is up: showing the fill colour where
	// the session reads pixels, with the keyboard focus where the session
	// gives it; where the session sees no window at all, until the program
	// has written that its window is up. False with *why when it does not in
	// timeout_ms, or at once when the program ends.
	virtual bool WaitForWindow(Child *program, int timeout_ms, std::string *why) = 0;
	// Whether that window is a Wayland one (else an X one).
	virtual bool WindowIsWayland() const = 0;

	// Each of these fails, saying so, where the session does not offer it.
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
	// desktop entry: WM_CLASS's class on X, the app_id on Wayland.
	virtual bool WindowName(std::string *name, std::string *error);
	// A pointer click on the close button of the window's title bar, as a
	// user ends it.
	virtual bool ClickClose(std::string *error);
	// On X: the connection and the program's window, for X's own requests.
	virtual Display *XDisplay() const { return nullptr; }
	virtual Window XWindow() const { return None; }
	// What the running program maps, as its /proc/PID/maps lists it: where
	// the program runs in a guest, the guest's.
	virtual std::string ProgramMaps(const Child &program);

protected:
	// The failure of a call the session does not offer.
	bool Refuse(Can what, std::string *error) const;

private:
	friend std::unique_ptr<Session> MakeSession(SessionName name, std::string *error);
	SessionName name_ = kXvfb;
};

// A session of that name, not started; null with *error set when this
// harness was built without it or what it runs is not installed.
std::unique_ptr<Session> MakeSession(SessionName name, std::string *error);

// Each session file's maker.
std::unique_ptr<Session> MakeXvfbSession(int depth, XvfbVariant variant = {});
std::unique_ptr<Session> MakeSwaySession();
std::unique_ptr<Session> MakeWestonSession();
std::unique_ptr<Session> MakeKwinSession(bool xwayland);
std::unique_ptr<Session> MakeMutterSession(bool xwayland, int scale = 1);
enum class ConsoleDevice { kVirtioGpu, kBochs, kNone };
std::unique_ptr<Session> MakeConsoleSession(ConsoleDevice device);

} // namespace fv
