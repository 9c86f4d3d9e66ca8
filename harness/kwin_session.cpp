// Headless KWin (kwin_wayland), as Plasma runs it, with or without the
// XWayland it starts for X programs. KWin needs a GPU for its screenshots
// and screencasts, so it runs on its X11 windowed backend inside an Xvfb of
// ours, and the output is read back from that Xvfb. Input goes through
// KWin's fake input; the close request is KWin's own Alt+F4. No decoration
// plugin is loaded: where we may, the plugins are hidden from KWin, which
// then asks the program to draw its own title bar (SDL2 2.30.12 to 2.32.x
// hung there).
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "compositor.h"
#include "fake_input.h"
#include "session.h"
#include "x11.h"

namespace fv {

namespace {

// Where KWin 5 and KWin 6 look for their decoration plugins.
const char kDecorationPlugins[] =
    "/usr/lib/x86_64-linux-gnu/qt5/plugins/org.kde.kdecoration2 /usr/lib/x86_64-linux-gnu/qt6/plugins/org.kde.kdecoration3";

class KwinSession : public Session {
public:
	explicit KwinSession(bool xwayland) : xwayland_(xwayland) {}
	~KwinSession() override { Stop(); }

	std::string Name() const override { return xwayland_ ? "KwinXwayland" : "Kwin"; }
	bool Start(std::string *error) override
	{
		window_ = None;
		std::string kwin = FindOnPath("kwin_wayland");
		if (!StartXvfb(&xvfb_, 24, error) || !(output_ = Connect(xvfb_.display)) ||
		    !MakeRuntimeDir(&compositor_, error)) {
			*error = "KWin's X server: " + *error;
			return false;
		}
		const std::string &dir = compositor_.runtime_dir;
		std::string bus = "unix:path=" + dir + "/bus";
		ChildOptions dbus;
		dbus.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus};
		dbus.output = Output::kFile;
		dbus.output_file = dir + "/dbus.log";
		if (!Spawn(dbus, &dbus_, error)) {
			*error += " (make test installs dbus)";
			return false;
		}
		// Debian 12's kwin_wayland carries a file capability, which a process
		// in a container may not be given; a copy carries none.
		std::error_code failed;
		std::filesystem::copy_file(kwin, dir + "/kwin_wayland", failed);
		if (failed) {
			*error = "cannot copy " + kwin + ": " + failed.message();
			return false;
		}
		compositor_.display = "wayland-fv";
		std::vector<std::string> args = {dir + "/kwin_wayland", "--x11-display", xvfb_.display, "--width", "640",
		                                 "--height", "480", "--socket", compositor_.display, "--no-lockscreen"};
		std::string x_file = dir + "/x-display";
		if (xwayland_) {
			// XWayland wants its socket directory as an X server makes it.
			if (mkdir("/tmp/.X11-unix", 01777) == 0)
				chmod("/tmp/.X11-unix", 01777);
			// KWin picks XWayland's display itself and tells the session's
			// command only.
			args.push_back("--xwayland");
			args.push_back("--exit-with-session=sh -c 'echo $DISPLAY >" + x_file + ".new && mv " + x_file + ".new " +
			               x_file + " && exec sleep 100000'");
		}
		if (geteuid() == 0 && !FindOnPath("unshare").empty())
			args.insert(args.begin(), {"unshare", "--mount", "--propagation", "private", "sh", "-c",
			                           std::string("for d in ") + kDecorationPlugins +
			                               "; do [ ! -d $d ] || mount -t tmpfs tmpfs $d; done; exec \"$@\"",
			                           "sh"});
		std::vector<std::pair<std::string, std::string>> env = {
		    {"DISPLAY", xvfb_.display},
		    {"DBUS_SESSION_BUS_ADDRESS", bus},
		    {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
		    // Its settings and caches in the session's directory, not the user's.
		    {"XDG_CONFIG_HOME", dir},
		    {"XDG_CACHE_HOME", dir},
		    {"XDG_DATA_HOME", dir},
		};
		if (!LaunchCompositor(&compositor_, args, env, false, error))
			return false;
		double deadline = NowMs() + 20000;
		while (NowMs() < deadline) {
			if (CompositorExited(&compositor_)) {
				*error = "KWin exited at start-up:\n" + CompositorLogTail(compositor_);
				return false;
			}
			if (xwayland_ && compositor_.x_display.empty()) {
				std::string text = ReadFile(x_file);
				if (!text.empty())
					compositor_.x_display = text.substr(0, text.find('\n'));
			}
			if ((!xwayland_ || !compositor_.x_display.empty()) && CompositorAccepts(compositor_))
				break;
			usleep(10000);
		}
		if (!CompositorAccepts(compositor_) || (xwayland_ && compositor_.x_display.empty())) {
			*error = "KWin did not start:\n" + CompositorLogTail(compositor_);
			return false;
		}
		if (xwayland_ && !(xwayland_dpy_ = Connect(compositor_.x_display))) {
			*error = "cannot connect to XWayland at " + compositor_.x_display;
			return false;
		}
		input_ = std::make_unique<FakeInput>();
		return input_->Open(compositor_, error);
	}
	void Stop() override
	{
		input_.reset();
		Disconnect(&xwayland_dpy_);
		Disconnect(&output_);
		StopCompositor(&compositor_);
		fv::Stop(&dbus_, 1000);
		StopXvfb(&xvfb_);
	}
	// The desktop crashing: KWin first, then its bus and its screen.
	void Kill() override
	{
		Disconnect(&xwayland_dpy_);
		KillCompositor(&compositor_);
		fv::Kill(&dbus_);
		Disconnect(&output_);
		KillXvfb(&xvfb_);
	}
	pid_t ServerPid() const override { return compositor_.process.pid; }
	bool OffersX11() const override { return xwayland_; }
	void Environment(ChildOptions *options) const override
	{
		// DISPLAY is XWayland's, or would be KWin's own Xvfb.
		auto wayland = WaylandEnvironment(compositor_);
		options->setenv.insert(options->setenv.end(), wayland.begin(), wayland.end());
		options->setenv.push_back({"LIBGL_ALWAYS_SOFTWARE", "1"});
		if (!xwayland_)
			options->unsetenv.push_back("DISPLAY");
	}

	// KWin shows the window once it is mapped, X or Wayland; on XWayland
	// the window of the program's size tells which.
	bool WaitForWindow(Child *program, const std::string &, int timeout_ms, std::string *why) override
	{
		double deadline = NowMs() + timeout_ms;
		Image image;
		int x, y, w, h;
		while (!FindFill(image, kGreen, 8, &x, &y, &w, &h) || w != 320 || h != 240) {
			if (program->exited || WaitExit(program, 0)) {
				*why = "the program ended";
				return false;
			}
			if (NowMs() > deadline) {
				*why = "KWin does not show a 320x240 window of the fill colour";
				return false;
			}
			Pump(program, 5);
			fv::Capture(output_, DefaultRootWindow(output_), &image);
		}
		window_ = xwayland_dpy_ ? FindWindow(xwayland_dpy_, 320, 240, 0) : None;
		return true;
	}
	bool WindowIsWayland() const override { return window_ == None; }

	std::string Cannot(Can what) const override
	{
		switch (what) {
		case Can::kSendEscape:
			return "KWin gives keys to a window through its seat only";
		case Can::kXInput:
			return xwayland_ ? "the X server is XWayland, whose input comes from KWin" : "KWin runs no X server here";
		default:
			return "";
		}
	}
	bool Capture(Image *image, std::string *error) override
	{
		if (window_ != None ? fv::Capture(xwayland_dpy_, window_, image)
		                    : fv::Capture(output_, DefaultRootWindow(output_), image))
			return true;
		*error = "cannot read the window back";
		return false;
	}
	bool TypeEscape(bool press, std::string *error) override
	{
		if (input_ && input_->Key(KEY_ESC, press))
			return true;
		*error = "the fake input is gone with KWin";
		return false;
	}
	// KWin's own binding, as a user ends a window.
	bool Close(std::string *error) override
	{
		if (input_ && input_->Key(KEY_LEFTALT, true) && input_->Key(KEY_F4, true) && input_->Key(KEY_F4, false) &&
		    input_->Key(KEY_LEFTALT, false))
			return true;
		*error = "the fake input is gone with KWin";
		return false;
	}

private:
	bool xwayland_;
	XServer xvfb_;
	Display *output_ = nullptr;
	Compositor compositor_;
	Child dbus_;
	std::unique_ptr<FakeInput> input_;
	Display *xwayland_dpy_ = nullptr;
	Window window_ = None;
};

} // namespace

std::unique_ptr<Session> MakeKwinSession(bool xwayland)
{
	return std::make_unique<KwinSession>(xwayland);
}

} // namespace fv
