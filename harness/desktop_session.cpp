/*
 * Drives a Wayland desktop as a test session: starts it, finds the program's window by its fill
 * colour in the desktop's output, then captures, names or closes it. Launch comes first and fills
 * compositor_ and, with XWayland, xwayland_dpy_ and xauthority_, which Reach hands on to the
 * program. WaitForWindow then settles window_, and WindowName and Capture go by it. StopDesktop or
 * KillDesktop ends the session.
 */
#include "desktop_session.h"

#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expected.h"
#include "poll_until.h"
#include "x11.h"

namespace fv {

namespace {

std::string XDisplayFile(const Compositor &compositor)
{
	return compositor.runtime_dir + "/x-display";
}

} // namespace

void DesktopSession::Reach(ChildOptions *options) const
{
	auto wayland = WaylandEnvironment(compositor_);
	options->setenv.insert(options->setenv.end(), wayland.begin(), wayland.end());
	if (!xwayland_)
		options->unsetenv.push_back("DISPLAY");
	else if (!xauthority_.empty())
		options->setenv.push_back({"XAUTHORITY", xauthority_});
}

bool DesktopSession::FindWindowInOutput(const Image &output, int *x, int *y, int *w, int *h, std::string *error) const
{
	// Not every fill-colour pixel: once the program's desktop entry is
	// installed, Breeze draws its icon, green too, in the title bar.
	*w = expected::kWidth * scale_;
	*h = expected::kHeight * scale_;
	if (FindFillRectangle(output, *w, *h, x, y))
		return true;
	*error = std::string(desktop_) + " shows " + DescribeFill(output) + ", not the " +
	         std::to_string(expected::kWidth * scale_) + "x" + std::to_string(expected::kHeight * scale_) + " window";
	return false;
}

bool DesktopSession::WaitForWindow(Child *program, int timeout_ms, std::string *why)
{
	Image image;
	int x, y, w, h;
	std::string error;
	bool ended = false;
	program_ = program->pid;
	// Each round judges the image the previous round read, the first an empty one, so *why
	// describes a screen from the start. The program's exit ends the wait too; ended tells it from
	// a window found.
	bool showing = PollUntil(timeout_ms, 0, [&] {
		if (FindWindowInOutput(image, &x, &y, &w, &h, why))
			return true;
		if ((ended = program->exited || WaitExit(program, 0)))
			return true;
		Pump(program, 5);
		ReadOutput(&image, &error);
		return false;
	});
	if (ended) {
		*why = "the program ended";
		return false;
	}
	if (!showing) {
		if (!error.empty())
			*why += "; " + error;
		return false;
	}
	// The desktop may put the X window in a frame (mutter) or not (KWin).
	std::vector<Window> windows;
	if (xwayland_dpy_) {
		ProgramWindow any;
		any.viewable = false;
		windows = FindProgramWindows(xwayland_dpy_, any);
	}
	// None stands for a window not found through XWayland, and sends WindowName and Capture to the
	// desktop's own ways. The X name is read once here and kept.
	window_ = windows.empty() ? None : windows.front();
	x_name_ = window_ == None ? "" : WindowClass(xwayland_dpy_, window_);
	return true;
}

bool DesktopSession::FindCloseButton(int *x, int *y, std::string *error)
{
	Image image;
	int wx, wy, w, h;
	if (!ReadOutput(&image, error) || !FindWindowInOutput(image, &wx, &wy, &w, &h, error)) {
		*error = "no window to click on: " + *error;
		return false;
	}
	if (CloseButtonAt(image, wx, wy, w, x, y))
		return true;
	*error = std::string(desktop_) + " shows no close button above the window at " + std::to_string(wx) + "," +
	         std::to_string(wy);
	return false;
}

bool DesktopSession::WindowName(std::string *name, std::string *error)
{
	if (window_ == None)
		return WaylandName(name, error);
	*name = x_name_;
	return true;
}

bool DesktopSession::Capture(Image *image, std::string *error)
{
	if (window_ == None)
		return ReadOutput(image, error);
	if (fv::Capture(xwayland_dpy_, window_, image))
		return true;
	*error = "cannot read the X window back";
	return false;
}

// The desktop's own binding, as a user ends a window.
bool DesktopSession::Close(std::string *error)
{
	// Alt goes down first and comes up last, so F4 is pressed while it is held; the first event
	// that fails ends the sequence.
	return Key(KEY_LEFTALT, true, error) && Key(KEY_F4, true, error) && Key(KEY_F4, false, error) &&
	       Key(KEY_LEFTALT, false, error);
}

std::string DesktopSession::TellXDisplay(bool xauthority) const
{
	std::string file = XDisplayFile(compositor_);
	// Launch takes a non-empty file as complete, so the text is written aside and renamed into
	// place. The sleep keeps the command running after that.
	return std::string("echo $DISPLAY") + (xauthority ? " $XAUTHORITY" : "") + " >" + file + ".new && mv " + file + ".new " + file + " && exec sleep 100000";
}

bool DesktopSession::Launch(const std::vector<std::string> &args,
                            const std::vector<std::pair<std::string, std::string>> &env, std::string *error)
{
	// XWayland wants its socket directory as an X server makes it.
	if (xwayland_ && mkdir("/tmp/.X11-unix", 01777) == 0)
		chmod("/tmp/.X11-unix", 01777);
	if (!LaunchCompositor(&compositor_, args, env, false, error))
		return false;
	std::string file = XDisplayFile(compositor_);
	bool exited = false;
	if (!PollUntil(20000, 10, [&] {
		    if ((exited = CompositorExited(&compositor_)))
			    return true;
		    return CompositorAccepts(compositor_) && (!xwayland_ || !ReadFile(file).empty());
	    }) ||
	    exited) {
		*error = std::string(desktop_) + " did not start:\n" + CompositorLogTail(compositor_);
		return false;
	}
	if (!xwayland_)
		return true;
	std::string text = ReadFile(file);
	text = text.substr(0, text.find('\n'));
	// ":1 /run/auth" gives the display ":1" and the authority file "/run/auth"; ":1" alone has no
	// space and leaves xauthority_ empty.
	size_t space = text.find(' ');
	compositor_.x_display = text.substr(0, space);
	xauthority_ = space == std::string::npos ? "" : text.substr(space + 1);
	// Xlib looks for XAUTHORITY in this process's own environment, so it is set just for the
	// connect; the program gets it from Reach.
	if (!xauthority_.empty())
		setenv("XAUTHORITY", xauthority_.c_str(), 1);
	xwayland_dpy_ = Connect(compositor_.x_display);
	unsetenv("XAUTHORITY");
	if (!xwayland_dpy_) {
		*error = "cannot connect to XWayland at " + compositor_.x_display;
		return false;
	}
	return true;
}

void DesktopSession::StopDesktop()
{
	// The X connection goes before its server does: Xlib by default exits the whole process when
	// it loses one. The bus outlives the desktop that uses it.
	Disconnect(&xwayland_dpy_);
	StopCompositor(&compositor_);
	StopSessionBus(&bus_);
}

void DesktopSession::KillDesktop()
{
	Disconnect(&xwayland_dpy_);
	KillCompositor(&compositor_);
	// Only the daemon is killed; the bus connection stays open until StopDesktop closes it.
	fv::Kill(&bus_.daemon);
}

} // namespace fv
