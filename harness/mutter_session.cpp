// Mutter: headless mutter, GNOME's compositor, with its own session bus, as
// GNOME runs it: Wayland alone, or with the XWayland it starts, on one
// virtual monitor at the row's scale.
// Offers: the monitor read through its ScreenCast over PipeWire, keys and the
// pointer through its RemoteDesktop (mutter_remote_desktop.h), Alt+F4, the
// close button of the title bar: mutter's frame of an X window, or the one
// SDL draws for a Wayland window through libdecor.
// Limits: mutter names its Wayland windows to no client (gnome-shell does);
// the pointer and the keyboard lose their first event.
// Packages: mutter, pipewire-bin, wireplumber, gstreamer1.0-pipewire,
// gstreamer1.0-tools, gstreamer1.0-plugins-base, libdecor-0-plugin-1-cairo,
// xwayland, dbus.
#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <memory>

#include "desktop_session.h"
#include "desktop_start.h"
#include "mutter_remote_desktop.h"
#include "poll_until.h"

namespace fv {

namespace {

// The connector mutter gives its first virtual monitor.
const char kMonitor[] = "Meta-0";

class MutterSession : public DesktopSession {
public:
	explicit MutterSession(const SessionKind &kind) : DesktopSession("mutter", kind.x.offered, kind.scale) {}
	~MutterSession() override { Stop(); }

	bool Start(std::string *error) override
	{
		window_ = None;
		for (const char *tool : {"pipewire", "wireplumber", "gst-launch-1.0"})
			if (FindOnPath(tool).empty()) {
				*error = std::string(tool) + " is not installed (make test installs it)";
				return false;
			}
		if (!MakeRuntimeDir(&compositor_, error) || !StartSessionBus(compositor_.runtime_dir, true, &bus_, error))
			return false;
		const std::string &dir = compositor_.runtime_dir;
		compositor_.display = "wayland-fv";
		const DesktopPlaces places = {dir, bus_.address, compositor_.display, TellXDisplay(true)};
		Command mutter = MutterCommand(Kind(), places);
		if (!Helper({"pipewire"}, mutter.env, &pipewire_, error) ||
		    !PollUntil(10000, 10, [&] { return access((dir + "/pipewire-0").c_str(), F_OK) == 0; }) ||
		    !Helper({"wireplumber"}, mutter.env, &wireplumber_, error)) {
			*error = "PipeWire did not start " + *error;
			return false;
		}
		if (!Launch(mutter.argv, mutter.env, error))
			return false;
		if (!WaitForName(&bus_, "org.gnome.Mutter.RemoteDesktop", 10000) ||
		    !WaitForName(&bus_, "org.gnome.Mutter.ScreenCast", 10000)) {
			*error = "mutter offers no RemoteDesktop or ScreenCast";
			return false;
		}
		return (scale_ == 1 || Scale(error)) && StartRemoteDesktop(error);
	}
	void Stop() override
	{
		cast_.reset();
		remote_.reset();
		StopDesktop();
		fv::Stop(&wireplumber_, 1000);
		fv::Stop(&pipewire_, 1000);
	}
	// GNOME crashing: mutter first, then what it ran beside.
	void Kill() override
	{
		if (remote_)
			remote_->Forget();
		KillDesktop();
		fv::Kill(&wireplumber_);
		fv::Kill(&pipewire_);
	}

	// The pointer, like the keyboard, loses its first event.
	bool ClickClose(std::string *error) override
	{
		int x, y;
		if (!FindCloseButton(&x, &y, error))
			return false;
		if (!remote_) {
			*error = "the RemoteDesktop session is gone with mutter";
			return false;
		}
		for (int dx : {-4, 0}) {
			if (!remote_->PointerTo(cast_->Stream(), x + dx, y, error))
				return false;
			usleep(100000);
		}
		return remote_->Button(BTN_LEFT, true, error) && remote_->Button(BTN_LEFT, false, error);
	}

private:
	// The monitor's first mode at scale_, as GNOME's settings apply it.
	bool Scale(std::string *error)
	{
		const char display_config[] = "org.gnome.Mutter.DisplayConfig";
		if (!WaitForName(&bus_, display_config, 10000)) {
			*error = "mutter offers no DisplayConfig";
			return false;
		}
		GVariant *state =
		    Call(&bus_, display_config, "/org/gnome/Mutter/DisplayConfig", display_config, "GetCurrentState", nullptr, error);
		if (!state)
			return false;
		uint32_t serial = 0;
		const char *connector = nullptr, *mode = nullptr;
		GVariant *monitors = g_variant_get_child_value(state, 1);
		GVariant *monitor = g_variant_get_child_value(monitors, 0);
		GVariant *modes = g_variant_get_child_value(monitor, 1);
		GVariant *first = g_variant_get_child_value(modes, 0);
		g_variant_get_child(state, 0, "u", &serial);
		g_variant_get_child(monitor, 0, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr);
		g_variant_get_child(first, 0, "&s", &mode);
		GVariant *config = g_variant_new_parsed("[(0, 0, %d, uint32 0, true, [(%s, %s, @a{sv} {})])]", double(scale_),
		                                        connector, mode);
		GVariant *reply = Call(&bus_, display_config, "/org/gnome/Mutter/DisplayConfig", display_config,
		                       "ApplyMonitorsConfig",
		                       g_variant_new("(uu@a(iiduba(ssa{sv}))a{sv})", serial, 1 /* temporary */, config, nullptr),
		                       error);
		for (GVariant *v : {first, modes, monitor, monitors, state})
			g_variant_unref(v);
		if (!reply)
			return false;
		g_variant_unref(reply);
		return true;
	}
	bool Helper(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &env,
	            Child *child, std::string *error)
	{
		ChildOptions options;
		options.argv = argv;
		options.setenv = env;
		options.unsetenv = {"DISPLAY", "WAYLAND_DISPLAY"};
		options.output = Output::kFile;
		options.output_file = compositor_.runtime_dir + "/" + argv[0] + ".log";
		return Spawn(options, child, error);
	}
	// One RemoteDesktop session, with a ScreenCast of the monitor linked to
	// it, for the whole run. Its keyboard exists from its first event on,
	// which is lost: a Shift now, before the program starts, makes it.
	bool StartRemoteDesktop(std::string *error)
	{
		remote_ = std::make_unique<MutterRemoteDesktop>(&bus_);
		cast_ = std::make_unique<MutterScreenCast>(&bus_);
		return remote_->Create(error) && cast_->Record(remote_->Id(), kMonitor, error) && remote_->Start(error) &&
		       cast_->WaitForNode(10000, error) && Key(KEY_LEFTSHIFT, true, error) && Key(KEY_LEFTSHIFT, false, error);
	}
	bool Key(uint32_t code, bool press, std::string *error) override
	{
		if (remote_)
			return remote_->Key(code, press, error);
		*error = "the RemoteDesktop session is gone with mutter";
		return false;
	}
	bool ReadOutput(Image *image, std::string *error) override
	{
		if (cast_)
			return cast_->Frame(compositor_.runtime_dir, Kind().width, Kind().height, image, error);
		*error = "mutter's screencast is gone";
		return false;
	}

	Child pipewire_, wireplumber_;
	std::unique_ptr<MutterRemoteDesktop> remote_;
	std::unique_ptr<MutterScreenCast> cast_;
};
} // namespace

std::unique_ptr<Session> MakeMutterSession(const SessionKind &kind)
{
	return std::make_unique<MutterSession>(kind);
}

} // namespace fv
