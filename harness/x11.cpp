#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace fv {

namespace {

int g_x_error = 0;

int RecordXError(Display *, XErrorEvent *event)
{
	g_x_error = event->error_code;
	return 0;
}

} // namespace

bool StartXvfb(XServer *server, int depth, std::string *error, int width, int height, XvfbVariant variant)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0) {
		*error = std::string("pipe: ") + strerror(errno);
		return false;
	}
	ChildOptions options;
	options.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
	                std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
	                variant.tcp ? "-listen" : "-nolisten", "tcp", "-noreset"};
	if (!variant.shm)
		options.argv.insert(options.argv.end(), {"-extension", "MIT-SHM"});
	options.output = Output::kFile;
	options.output_file = "/dev/null";
	options.keep_fds = {fds[1]};
	bool started = Spawn(options, &server->process, error);
	close(fds[1]);
	if (!started) {
		close(fds[0]);
		*error += " (is the xvfb package installed?)";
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
}

void KillXvfb(XServer *server)
{
	Kill(&server->process);
}

Display *Connect(const std::string &display)
{
	XSetErrorHandler(RecordXError);
	return XOpenDisplay(display.c_str());
}

void Disconnect(Display **dpy)
{
	if (*dpy)
		XCloseDisplay(*dpy);
	*dpy = nullptr;
}

int TakeXError()
{
	int e = g_x_error;
	g_x_error = 0;
	return e;
}

namespace {

// The mapped top-level windows of the given size, oldest first.
std::vector<Window> TopLevels(Display *dpy, int width, int height)
{
	std::vector<Window> found;
	Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
	unsigned count = 0;
	if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
		for (unsigned i = 0; i < count; ++i) {
			XWindowAttributes a;
			if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
			    a.width == width && a.height == height && a.c_class == InputOutput)
				found.push_back(children[i]);
		}
		if (children)
			XFree(children);
	}
	XSync(dpy, False);
	TakeXError();
	return found;
}

bool Near(unsigned channel, unsigned want, int tolerance)
{
	return abs(static_cast<int>(channel) - static_cast<int>(want)) <= tolerance;
}

} // namespace

Window FindWindow(Display *dpy, int width, int height, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	do {
		std::vector<Window> windows = TopLevels(dpy, width, height);
		if (!windows.empty())
			return windows.front();
		usleep(10000);
	} while (NowMs() < deadline);
	return None;
}

Window WaitForWindowNear(Display *dpy, int width, int height, const Rgb &colour, int tolerance, int timeout_ms,
                         Child *program)
{
	double deadline = NowMs() + timeout_ms;
	Image image;
	do {
		if (program && (program->exited || WaitExit(program, 0)))
			return None;
		for (Window w : TopLevels(dpy, width, height)) {
			// One pixel first, so that polling does not keep the server busy.
			XWindowAttributes a;
			XImage *corner = XGetWindowAttributes(dpy, w, &a) ? XGetImage(dpy, w, 0, 0, 1, 1, AllPlanes, ZPixmap)
			                                                  : nullptr;
			XSync(dpy, False);
			TakeXError();
			bool maybe = false;
			if (corner) {
				unsigned long p = XGetPixel(corner, 0, 0);
				maybe = Near(Channel(p, a.visual->red_mask), colour.r, tolerance) &&
				        Near(Channel(p, a.visual->green_mask), colour.g, tolerance) &&
				        Near(Channel(p, a.visual->blue_mask), colour.b, tolerance);
				XDestroyImage(corner);
			}
			int x, y, fw, fh;
			if (maybe && Capture(dpy, w, &image) && FindFill(image, colour, tolerance, &x, &y, &fw, &fh) &&
			    fw == width && fh == height)
				return w;
		}
		if (program)
			Pump(program, 1);
		else
			usleep(1000);
	} while (NowMs() < deadline);
	return None;
}

Window WaitForWindowShowing(Display *dpy, int width, int height, unsigned long pixel, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	Image image;
	do {
		for (Window w : TopLevels(dpy, width, height)) {
			// One pixel first, so that polling does not keep the server busy.
			XImage *corner = XGetImage(dpy, w, 0, 0, 1, 1, AllPlanes, ZPixmap);
			XSync(dpy, False);
			TakeXError();
			bool maybe = corner && XGetPixel(corner, 0, 0) == pixel;
			if (corner)
				XDestroyImage(corner);
			if (maybe && Capture(dpy, w, &image) && Uniform(image, pixel))
				return w;
		}
		usleep(1000);
	} while (NowMs() < deadline);
	return None;
}

bool Capture(Display *dpy, Window window, Image *image)
{
	XWindowAttributes a;
	if (!XGetWindowAttributes(dpy, window, &a) || a.map_state != IsViewable)
		return false;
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
	XSendEvent(dpy, window, True, mask, reinterpret_cast<XEvent *>(&e));
	// SDL may listen on a child of the top-level window instead.
	Window root, parent, *children = nullptr;
	unsigned count = 0;
	if (XQueryTree(dpy, window, &root, &parent, &children, &count)) {
		for (unsigned i = 0; i < count; ++i) {
			e.window = children[i];
			XSendEvent(dpy, children[i], False, mask, reinterpret_cast<XEvent *>(&e));
		}
		if (children)
			XFree(children);
	}
	XSync(dpy, False);
}

void TypeKey(Display *dpy, Window window, KeySym key, bool press)
{
	XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
	XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, key), press, CurrentTime);
	XSync(dpy, False);
}

void MovePointer(Display *dpy, Window window, int x, int y)
{
	Window child;
	int rx, ry;
	XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
	XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, CurrentTime);
	XSync(dpy, False);
}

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
	XSendEvent(dpy, window, False, NoEventMask, &e);
	XSync(dpy, False);
}

} // namespace fv
