// A private X server, and the requests a user's desktop makes of the
// program's window: finding it, reading it back, typing into it, closing it.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "expected.h"
#include "image.h"
#include "process.h"

namespace fv {

struct XServer {
	Child process;
	std::string display; // ":N" (TCP: "127.0.0.1:N"), N chosen by the server itself (-displayfd)
	// Where it admits only clients with its cookie: the cookie, and the file
	// that gives it (XAUTHORITY); both empty where it admits any.
	std::string cookie, xauthority;
};

// How a server differs from a local desktop's, as a remote display does, or
// one a display manager starts.
struct XvfbVariant {
	bool shm = true;     // MIT-SHM, which an X server on another machine cannot share
	bool tcp = false;    // reached over TCP, display "127.0.0.1:N"
	bool cookie = false; // admits only clients with its MIT-MAGIC-COOKIE-1 (-auth)
};

// The length of an MIT-MAGIC-COOKIE-1, in bytes.
constexpr size_t kCookieBytes = 16;
// Writes an X authority file, as xauth would, that gives that cookie for any
// display on any host; false with *error set.
bool WriteXauthority(const std::string &path, const std::string &cookie, std::string *error);

// Starts Xvfb with one screen of the given depth, 640x480 unless told. False
// with *error set when it cannot.
bool StartXvfb(XServer *server, int depth, std::string *error, int width = 640, int height = 480,
               XvfbVariant variant = {});
// Terminates the server (SIGTERM, then SIGKILL), reaps it and removes its
// cookie's file. Safe to repeat.
void StopXvfb(XServer *server);
// Kills the server as a crash would (SIGKILL) and reaps it.
void KillXvfb(XServer *server);

// Connects with an error handler that records errors instead of exiting, so
// that a window that goes away mid-request does not end the test; with the
// cookie given, where the server admits only those with one.
Display *Connect(const std::string &display, const std::string &cookie = "");
// Closes *dpy if open, and forgets it. Safe to repeat.
void Disconnect(Display **dpy);
// The last X error code seen on any connection (0 when none), and clears it.
int TakeXError();

// What tells the program's windows among an X server's: windows anywhere in
// the tree (a window manager may have put them in a frame of its own) that
// name their class (WM_CLASS), of the program's size, viewable. Under Wine
// the window is larger than the surface (Wine draws the frame) and its class
// is named after the executable.
struct ProgramWindow {
	int width = expected::kWidth, height = expected::kHeight; // 0: any size
	const char *res_name = nullptr; // WM_CLASS's name; null: any
	const char *title = nullptr;    // WM_NAME; null: any
	bool viewable = true;           // false: mapped or not yet
};
// The program's windows, in stacking order, each before those inside it.
std::vector<Window> FindProgramWindows(Display *dpy, const ProgramWindow &match = {});
// WM_CLASS's class of the window, or empty.
std::string WindowClass(Display *dpy, Window window);
// Polls until one of the program's windows shows the fill colour on every
// pixel, and returns it: an SDL may replace its first window with another, so
// no window found early is trusted. None on timeout, or at once if the
// program, when given, ends.
Window WaitForProgramWindow(Display *dpy, int timeout_ms, Child *program = nullptr);

// Reads the window's contents; false if the window is gone or not viewable.
bool Capture(Display *dpy, Window window, Image *image);
// Polls until the whole window is the given pixel value.
bool WaitForUniform(Display *dpy, Window window, unsigned long pixel, int timeout_ms);
// Key events sent straight to the window (XSendEvent), as a window manager or
// input method would; needs no focus.
void SendKey(Display *dpy, Window window, KeySym key, bool press);
// Key events through the server's input path (XTest), after giving the window
// the focus, as a real keyboard would.
void TypeKey(Display *dpy, Window window, KeySym key, bool press);
// Pointer motion to (x, y) inside the window, and a button press or release.
void MovePointer(Display *dpy, Window window, int x, int y);
void PressButton(Display *dpy, unsigned button, bool press);
// A flood through the server's input path, queued at once with no wait in
// between: pairs of 'a' press and release, each followed by a pointer motion
// to a new place inside the window (so that each is an event of its own).
void FloodInput(Display *dpy, Window window, int pairs);
// The window manager's close request: WM_PROTOCOLS / WM_DELETE_WINDOW.
void SendClose(Display *dpy, Window window);

} // namespace fv
