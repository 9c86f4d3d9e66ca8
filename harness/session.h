// A session the program runs in: a display server or compositor of our own,
// what the program needs to reach it, and what a user's desktop does to the
// program's window there. Each kind is a file of its own (xvfb_session.cpp,
// sway_session.cpp, weston_session.cpp, kwin_session.cpp,
// mutter_session.cpp, console_session.cpp); session.cpp's table says all
// each session is: a new one is its name in SessionName and its row there.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "image.h"
#include "process.h"
#include "x11.h"

namespace fv {

// The sessions, each a row of session.cpp's table (in this order, which
// its build checks), where the rest of what a session is lives; tests are
// named after them.
enum SessionName {
	kXvfb,
	kXvfb24,
	kXvfb8,
	kXvfb15,
	kXvfb30,
	kXvfb24NoShm,
	kXvfb24Tcp,
	kXvfbCookie,
	kSway,
	kWestonXwayland,
	kKwin,
	kKwinXwayland,
	kKwinBreeze,
	kKwinScale2,
	kKwinXwaylandScale2,
	kMutter,
	kMutterXwayland,
	kMutterScale2,
	kMutterXwaylandScale2,
	kConsole,
	kConsoleBochs,
	kConsoleNoDisplay,
	kConsoleArm64,
	kSessionCount // not a session: how many there are
};

// What a session can do to the program's window once it is up, a bit each,
// in the order of the bits: its enumerator, the Session call it lets, and
// what that does, for the failure of a call refused.
#define FV_CANS(X)                                                                                                     \
	X(kReadPixels, "Capture", "read the pixels of")                                                                    \
	X(kTypeEscape, "TypeEscape", "type Escape into")                                                                   \
	X(kSendEscape, "SendEscape", "send Escape to")                                                                     \
	X(kCloseRequest, "Close", "send a close request to")                                                               \
	X(kWindowName, "WindowName", "name")                                                                               \
	X(kClickClose, "ClickClose", "click the title bar of")                                                             \
	/* XDisplay and XWindow: X's own input requests */                                                                 \
	X(kXInput, "XDisplay", "send X input to")
enum CanBit {
#define FV_CAN_BIT(name, call, what) name##Bit,
	FV_CANS(FV_CAN_BIT)
#undef FV_CAN_BIT
	kCanBits // not a bit: how many there are
};
enum Can : unsigned {
#define FV_CAN(name, call, what) name = 1u << name##Bit,
	FV_CANS(FV_CAN)
#undef FV_CAN
};
using Cans = unsigned;

// The SDL below the program's SDL 1.2, which picks X11 or Wayland: SDL 1.2.15
// itself, sdl12-compat on SDL2, or on SDL3 (through sdl2-compat).
enum class Stack { kSdl12, kSdl2, kSdl3 };
// kConsole: the program has the screen to itself, through KMS/DRM or the
// framebuffer.
enum class WindowKind { kNone, kX, kWayland, kConsole };

class Session;

// The display device of a console's guest.
enum class ConsoleDevice { kNone, kVirtioGpu, kBochs };

// What a session offers of X11 or of Wayland: whether it does at all, and
// what it can do to the program's window there.
struct Side {
	bool offered = false;
	Cans can = 0;
};

// A row of session.cpp's table: all a session is, for its maker, the
// tests, their labels and the docs.
struct SessionKind {
	SessionName name;
	const char *text;  // the name tests are instantiated under: Xvfb, Sway...
	const char *about; // what it is, for the docs' list
	// Its file's maker; null where this harness was built without it.
	std::unique_ptr<Session> (*make)(const SessionKind &kind) = nullptr;
	// What the build lacked for it, to say so where make is null.
	const char *unbuilt = "";
	// Why it cannot run here, e.g. its compositor is not installed; empty
	// when it can. Null: it needs nothing but the harness's own packages.
	std::string (*missing)() = nullptr;
	Side x = {}, wayland = {};
	// The scale of its outputs: above 1, the program has SDL2 and SDL3 on
	// Wayland.
	int scale = 1;
	// The output its maker starts, in pixels; 0 where the server keeps its
	// own default (a console guest's is its display device's).
	int width = 0, height = 0;
	// The X server the session is: its depth (0 where it is none), and how
	// the program reaches it.
	int depth = 0;
	XvfbVariant variant = {};
	// NAME=value for each variable the program gets there; null-terminated.
	const char *const *environment = nullptr;
	// CTest labels of its cases beside the SDL's, ';' between them.
	const char *labels = "";
	// How long the program's window may take to show there, from its start:
	// room for a loaded machine, a bound on a hang only.
	int window_ms = 0;
	// A console's screen, the program's alone, what the session can do to
	// it, the stacks that show the window there (null: all), and the guest's
	// display device.
	Side console = {};
	bool (*shows)(Stack) = nullptr;
	ConsoleDevice device = ConsoleDevice::kNone;
	// A console guest's processor where it is not the harness's own, as
	// Debian names it (arm64): it runs the program built for it itself,
	// where the host runs that program under a runner (qemu-user).
	const char *guest = nullptr;
	// The libraries a console guest's root goes without, as a minimal
	// install does, ',' between their file names: hidden from the program.
	const char *without = nullptr;
	// An ECMAScript pattern of the whole lines a library writes on the
	// program's stderr there on its own (null: none), which are not the
	// program's.
	const char *library_lines = nullptr;
};

// The table's row of that session.
const SessionKind &KindOf(SessionName session);
// The name tests are instantiated under: Xvfb, Sway, WestonXwayland...
const char *NameOf(SessionName session);
// The program's window in that session on that stack, as the table has it:
// none where SDL 1.2.15 finds no X server.
WindowKind WindowIn(SessionName session, Stack stack);
// Whether, as the table has it, the program shows a window in the session
// on that stack and the session can do all of needs to it, whatever this
// harness was built with.
bool Offers(SessionName session, Stack stack, Cans needs = 0);
// Offers on any of the stacks.
bool OffersOnAnyStack(SessionName session, Cans needs = 0);
// Offers, and this harness was built with the session.
bool Runs(SessionName session, Stack stack, Cans needs = 0);
// The Session call the bit lets (Capture, TypeEscape...), as in FV_CANS.
const char *CanCall(Can bit);
// Whether the session runs a program built for that Debian architecture,
// empty for the harness's own: a console's guest runs its own processor's
// program, a display server any program the host runs, under a runner or
// not.
bool RunsProgramOf(SessionName session, const std::string &arch);
// The program's stderr in that session without the lines the table says a
// library writes there.
std::string ProgramStderr(SessionName session, const std::string &err);

class Session {
public:
	virtual ~Session() = default;

	const SessionKind &Kind() const { return *kind_; }
	std::string Name() const { return kind_->text; }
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
	// Adds to the program's options what reaches this session (Reach) and
	// the table's variables for it.
	void Environment(ChildOptions *options) const;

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

	// What a failed case keeps (evidence.h): the whole screen as the session
	// shows it, on X the root window, elsewhere what Capture reads; and the
	// directory of its servers' logs, empty when they keep none.
	virtual bool Screen(Image *image, std::string *error)
	{
		if (!XDisplay())
			return Capture(image, error);
		if (fv::Capture(XDisplay(), DefaultRootWindow(XDisplay()), image))
			return true;
		*error = "cannot read the X server's root window";
		return false;
	}
	virtual std::string LogDir() const { return ""; }

protected:
	// Adds to the program's options what reaches this session (DISPLAY, or
	// WAYLAND_DISPLAY and XDG_RUNTIME_DIR...) and removes what would reach
	// another.
	virtual void Reach(ChildOptions *options) const = 0;
	// The failure of a call the session does not offer.
	bool Refuse(Can what, std::string *error) const;

private:
	friend std::unique_ptr<Session> MakeSession(SessionName name, std::string *error);
	const SessionKind *kind_ = nullptr;
};

// A session of that name, not started; null with *error set when this
// harness was built without it or what it runs is not installed.
std::unique_ptr<Session> MakeSession(SessionName name, std::string *error);

// Each session file's maker, which takes what it starts from the row.
std::unique_ptr<Session> MakeXvfbSession(const SessionKind &kind);
std::unique_ptr<Session> MakeSwaySession(const SessionKind &kind);
std::unique_ptr<Session> MakeWestonSession(const SessionKind &kind);
std::unique_ptr<Session> MakeKwinSession(const SessionKind &kind);
// KWin with Breeze, its own title bar, where the other KWin sessions hide it.
std::unique_ptr<Session> MakeKwinBreezeSession(const SessionKind &kind);
// Why KwinBreeze cannot run here (KWin or Breeze is not installed), or empty.
std::string KwinBreezeMissing();
std::unique_ptr<Session> MakeMutterSession(const SessionKind &kind);
// A bare Linux console in a qemu guest, on the row's display device.
std::unique_ptr<Session> MakeConsoleSession(const SessionKind &kind);

} // namespace fv
