/*
 * Runs a private Xvfb and drives a program's window on it through Xlib and XTest. Starting the
 * server yields its display name and, where wanted, the cookie that Connect then presents;
 * searches walk the window tree, and captures copy pixels into an Image. Connect installs a
 * process-wide error handler that only records, so searches and captures, which may meet a
 * vanished window, sync and then clear the recorded code. The functions that send input or a close
 * request end with XSync, so the server has processed their requests when they return.
 */
#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace fv {

namespace {

int g_x_error = 0;

// Returning at all is what keeps the process alive, as Xlib's default handler exits; Xlib ignores
// the value.
int RecordXError(Display *, XErrorEvent *event)
{
	g_x_error = event->error_code;
	return 0;
}

} // namespace

bool WriteXauthority(const std::string &path, const std::string &cookie, std::string *error)
{
	// Each field a 16-bit big-endian length and its bytes, after the family:
	// FamilyWild, with an empty address and display number, matches any.
	auto field = [](const std::string &bytes) {
		// High byte first: the 18 bytes of MIT-MAGIC-COOKIE-1 get the prefix 0x00 0x12, and an
		// empty field is two zero bytes.
		return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xff)} + bytes;
	};
	std::string entry = std::string("\xff\xff") + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	bool written = fd >= 0 && write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
	if (!written)
		*error = path + ": " + strerror(errno);
	if (fd >= 0)
		close(fd);
	return written;
}

// Every failure goes through StopXvfb, so a cookie file made earlier is removed again.
bool StartXvfb(XServer *server, int depth, std::string *error, int width, int height, XvfbVariant variant)
{
	if (variant.cookie) {
		char path[] = "/tmp/fenetre-verte-xauthority-XXXXXX";
		int fd = mkstemp(path);
		if (fd >= 0) {
			close(fd);
			server->xauthority = path;
		}
		server->cookie.resize(kCookieBytes);
		if (fd < 0 || getrandom(&server->cookie[0], kCookieBytes, 0) != static_cast<ssize_t>(kCookieBytes)) {
			*error = std::string("the cookie's file: ") + strerror(errno);
			StopXvfb(server);
			return false;
		}
		if (!WriteXauthority(server->xauthority, server->cookie, error)) {
			StopXvfb(server);
			return false;
		}
	}
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0) {
		*error = std::string("pipe: ") + strerror(errno);
		StopXvfb(server);
		return false;
	}
	ChildOptions options;
	options.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
	                std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
	                variant.tcp ? "-listen" : "-nolisten", "tcp", "-noreset"};
	if (!variant.shm)
		options.argv.insert(options.argv.end(), {"-extension", "MIT-SHM"});
	if (variant.cookie)
		options.argv.insert(options.argv.end(), {"-auth", server->xauthority});
	options.output = Output::kFile;
	options.output_file = "/dev/null";
	// The pipe is close-on-exec, so its write end is named here for the server to inherit under
	// the number given to -displayfd.
	options.keep_fds = {fds[1]};
	bool started = Spawn(options, &server->process, error);
	// With our copy of the write end closed, a server that dies gives end of file in the loop
	// below instead of a wait for the full 20 seconds.
	close(fds[1]);
	if (!started) {
		close(fds[0]);
		*error += " (is the xvfb package installed?)";
		StopXvfb(server);
		return false;
	}

	// The server writes its display number once it accepts connections.
	std::string number;
	double deadline = NowMs() + 20000;
	while (NowMs() < deadline) {
		struct pollfd p = {fds[0], POLLIN, 0};
		if (poll(&p, 1, 100) <= 0)
			continue;
		char c;
		ssize_t n = read(fds[0], &c, 1);
		if (n <= 0 || c == '\n')
			break;
		number += c;
	}
	close(fds[0]);
	if (number.empty()) {
		*error = "Xvfb did not start";
		StopXvfb(server);
		return false;
	}
	server->display = (variant.tcp ? "127.0.0.1:" : ":") + number;
	return true;
}

void StopXvfb(XServer *server)
{
	Stop(&server->process, 2000);
	// The file goes only after the server is stopped, and clearing its name keeps a second call
	// from unlinking it again.
	if (!server->xauthority.empty())
		unlink(server->xauthority.c_str());
	server->xauthority.clear();
	server->cookie.clear();
}

void KillXvfb(XServer *server)
{
	Kill(&server->process);
}

Display *Connect(const std::string &display, const std::string &cookie)
{
	XSetErrorHandler(RecordXError);
	if (cookie.empty())
		return XOpenDisplay(display.c_str());
	// Xlib's own cookie for the connections it opens next, until unset.
	static char name[] = "MIT-MAGIC-COOKIE-1";
	std::string data = cookie;
	XSetAuthorization(name, sizeof name - 1, &data[0], static_cast<int>(data.size()));
	Display *dpy = XOpenDisplay(display.c_str());
	// Unset even when opening failed, or a later connection without a cookie would present this
	// one.
	XSetAuthorization(nullptr, 0, nullptr, 0);
	return dpy;
}

void Disconnect(Display **dpy)
{
	if (*dpy)
		XCloseDisplay(*dpy);
	*dpy = nullptr;
}

// Errors arrive asynchronously: without an XSync before this call, one still on its way is missed
// and turns up in a later call.
int TakeXError()
{
	int e = g_x_error;
	g_x_error = 0;
	return e;
}

namespace {

bool Matches(Display *dpy, Window window, const ProgramWindow &match)
{
	XWindowAttributes a;
	XClassHint hint = {nullptr, nullptr};
	// XGetClassHint comes last because it allocates the hint's strings: a mismatch before it has
	// nothing to free. A window without WM_CLASS never matches.
	if (!XGetWindowAttributes(dpy, window, &a) || (match.width && a.width != match.width) ||
	    (match.height && a.height != match.height) || (match.viewable && a.map_state != IsViewable) ||
	    !XGetClassHint(dpy, window, &hint))
		return false;
	bool matches = !match.res_name || std::string(hint.res_name ? hint.res_name : "") == match.res_name;
	XFree(hint.res_name);
	XFree(hint.res_class);
	char *title = nullptr;
	if (matches && match.title) {
		XFetchName(dpy, window, &title);
		matches = std::string(title ? title : "") == match.title;
		XFree(title);
	}
	return matches;
}

void CollectProgramWindows(Display *dpy, Window parent, const ProgramWindow &match, std::vector<Window> *found)
{
	Window root, up, *children = nullptr;
	unsigned count = 0;
	if (!XQueryTree(dpy, parent, &root, &up, &children, &count))
		return;
	// One level is added whole before the next is entered: with A and B side by side and A1 inside
	// A, all matching, the order is A, B, A1.
	for (unsigned i = 0; i < count; ++i)
		if (Matches(dpy, children[i], match))
			found->push_back(children[i]);
	// Windows that did not match are entered too, since a frame can differ in size or class from
	// the window it holds.
	for (unsigned i = 0; i < count; ++i)
		CollectProgramWindows(dpy, children[i], match, found);
	if (children)
		XFree(children);
}

} // namespace

std::vector<Window> FindProgramWindows(Display *dpy, const ProgramWindow &match)
{
	std::vector<Window> found;
	CollectProgramWindows(dpy, DefaultRootWindow(dpy), match, &found);
	// A window may vanish between being listed and being asked about, so errors are expected here.
	// Clearing them also forgets a code recorded before the search; a caller who wants that one
	// takes it first.
	XSync(dpy, False);
	TakeXError();
	return found;
}

std::string WindowClass(Display *dpy, Window window)
{
	XClassHint hint = {nullptr, nullptr};
	if (!XGetClassHint(dpy, window, &hint))
		return "";
	std::string name = hint.res_class ? hint.res_class : "";
	XFree(hint.res_name);
	XFree(hint.res_class);
	return name;
}

Window WaitForProgramWindow(Display *dpy, int timeout_ms, Child *program)
{
	double deadline = NowMs() + timeout_ms;
	Image image;
	do {
		if (program && (program->exited || WaitExit(program, 0)))
			return None;
		for (Window w : FindProgramWindows(dpy)) {
			// One pixel first, so that polling does not keep the server busy.
			XWindowAttributes a;
			// The corner is non-null only when the attributes were read, so they are filled in
			// wherever they are used below.
			XImage *corner = XGetWindowAttributes(dpy, w, &a) ? XGetImage(dpy, w, 0, 0, 1, 1, AllPlanes, ZPixmap)
			                                                  : nullptr;
			XSync(dpy, False);
			TakeXError();
			bool maybe = false;
			if (corner) {
				// This image carries just the depth and masks that give a pixel value its meaning;
				// the value itself is passed separately.
				Image pixel{1, 1, a.depth, a.visual->red_mask, a.visual->green_mask, a.visual->blue_mask, {}};
				maybe = IsFill(pixel, XGetPixel(corner, 0, 0));
				XDestroyImage(corner);
			}
			int x, y, fw, fh;
			// The fill must span the window: in a 320x240 window, a fill of 300x240 is still being
			// drawn or resized and gets another round.
			if (maybe && Capture(dpy, w, &image) && FindFill(image, &x, &y, &fw, &fh) && fw == a.width &&
			    fh == a.height)
				return w;
		}
		if (program)
			Pump(program, 1);
		else
			usleep(1000);
	} while (NowMs() < deadline);
	return None;
}

bool Capture(Display *dpy, Window window, Image *image)
{
	XWindowAttributes a;
	if (!XGetWindowAttributes(dpy, window, &a) || a.map_state != IsViewable)
		return false;
	// An unviewable window was turned away above, but it can still go before this request, which
	// then gives null.
	XImage *x = XGetImage(dpy, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
	XSync(dpy, False);
	TakeXError();
	if (!x)
		return false;
	image->width = x->width;
	image->height = x->height;
	image->depth = x->depth;
	image->red_mask = a.visual->red_mask;
	image->green_mask = a.visual->green_mask;
	image->blue_mask = a.visual->blue_mask;
	image->pixels.resize(static_cast<size_t>(x->width) * x->height);
	// Rows are packed without the padding an XImage may have: in a 320-wide image, column 5 of row
	// 2 lands at 2 * 320 + 5 = 645.
	for (int y = 0; y < x->height; ++y)
		for (int col = 0; col < x->width; ++col)
			image->pixels[static_cast<size_t>(y) * x->width + col] = XGetPixel(x, col, y);
	XDestroyImage(x);
	return true;
}

bool WaitForUniform(Display *dpy, Window window, unsigned long pixel, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	Image image;
	do {
		// A failed capture counts as not yet uniform, so a window that is not viewable at first is
		// tried again until the deadline.
		if (Capture(dpy, window, &image) && Uniform(image, pixel))
			return true;
		usleep(5000);
	} while (NowMs() < deadline);
	return false;
}

void SendKey(Display *dpy, Window window, KeySym key, bool press)
{
	XKeyEvent e = {};
	e.type = press ? KeyPress : KeyRelease;
	e.display = dpy;
	e.window = window;
	e.root = DefaultRootWindow(dpy);
	e.subwindow = None;
	e.time = CurrentTime;
	e.same_screen = True;
	e.keycode = XKeysymToKeycode(dpy, key);
	long mask = press ? KeyPressMask : KeyReleaseMask;
	// True lets the event climb to an ancestor when no client selected it on this window.
	XSendEvent(dpy, window, True, mask, reinterpret_cast<XEvent *>(&e));
	// SDL may listen on a child of the top-level window instead.
	Window root, parent, *children = nullptr;
	unsigned count = 0;
	if (XQueryTree(dpy, window, &root, &parent, &children, &count)) {
		for (unsigned i = 0; i < count; ++i) {
			e.window = children[i];
			// False keeps the event from climbing back to the parent, which was already sent its
			// own copy.
			XSendEvent(dpy, children[i], False, mask, reinterpret_cast<XEvent *>(&e));
		}
		if (children)
			XFree(children);
	}
	XSync(dpy, False);
}

void TypeKey(Display *dpy, Window window, KeySym key, bool press)
{
	// The window must be viewable, or the server refuses it the focus and the key goes wherever
	// the focus was.
	XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
	XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, key), press, CurrentTime);
	XSync(dpy, False);
}

void MovePointer(Display *dpy, Window window, int x, int y)
{
	Window child;
	int rx, ry;
	// XTest moves the pointer in root coordinates: with the window's corner at (100, 50), the
	// point (10, 20) becomes (110, 70).
	XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
	XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, CurrentTime);
	XSync(dpy, False);
}

// The button acts where the pointer is, so MovePointer comes first.
void PressButton(Display *dpy, unsigned button, bool press)
{
	XTestFakeButtonEvent(dpy, button, press, CurrentTime);
	XSync(dpy, False);
}

void FloodInput(Display *dpy, Window window, int pairs)
{
	XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
	Window child;
	int x0, y0;
	XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x0, &y0, &child);
	KeyCode a = XKeysymToKeycode(dpy, XK_a);
	for (int i = 0; i < pairs; ++i) {
		XTestFakeKeyEvent(dpy, a, True, CurrentTime);
		XTestFakeKeyEvent(dpy, a, False, CurrentTime);
		// The pointer sweeps 300 columns, then drops a row: pair 0 is at (10, 10), pair 299 at
		// (309, 10), pair 300 at (10, 11). Offsets stay within 309 and 209, inside a 320x240
		// window.
		XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x0 + 10 + i % 300, y0 + 10 + (i / 300) % 200,
		                     CurrentTime);
	}
	XSync(dpy, False);
}

void SendClose(Display *dpy, Window window)
{
	XEvent e = {};
	e.xclient.type = ClientMessage;
	e.xclient.window = window;
	e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
	e.xclient.format = 32;
	e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
	e.xclient.data.l[1] = CurrentTime;
	// With an empty event mask the server delivers to the client that created the window, whatever
	// events it selected.
	XSendEvent(dpy, window, False, NoEventMask, &e);
	XSync(dpy, False);
}

} // namespace fv
