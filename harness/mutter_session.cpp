// Headless mutter, GNOME's compositor, with its own session bus, as GNOME
// runs it: Wayland alone, or with the XWayland it starts. Its screen is read
// through its ScreenCast over PipeWire (with wireplumber to link the stream,
// and GStreamer's pipewiresrc to take one frame); keys go through its
// RemoteDesktop; the close request is its own Alt+F4, typed. GNOME draws no
// title bar for Wayland windows: SDL draws its own through libdecor.
#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include "desktop_session.h"

namespace fv {

namespace {

const char kRemoteDesktop[] = "org.gnome.Mutter.RemoteDesktop";
const char kScreenCast[] = "org.gnome.Mutter.ScreenCast";
// The connector mutter gives its first virtual monitor.
const char kMonitor[] = "Meta-0";

class MutterSession : public DesktopSession {
public:
	explicit MutterSession(const SessionKind &kind)
	    : DesktopSession("mutter", kind.x.offered, kind.scale), width_(kind.width), height_(kind.height)
	{
	}
	~MutterSession() override { Stop(); }

	bool Start(std::string *error) override
	{
		window_ = None;
		node_ = 0;
		for (const char *tool : {"pipewire", "wireplumber", "gst-launch-1.0"})
			if (FindOnPath(tool).empty()) {
				*error = std::string(tool) + " is not installed (make test installs it)";
				return false;
			}
		if (!MakeRuntimeDir(&compositor_, error) || !StartSessionBus(compositor_.runtime_dir, true, &bus_, error))
			return false;
		const std::string &dir = compositor_.runtime_dir;
		std::vector<std::pair<std::string, std::string>> env = {
		    {"XDG_RUNTIME_DIR", dir}, {"DBUS_SESSION_BUS_ADDRESS", bus_.address}, {"XDG_CONFIG_HOME", dir},
		    {"XDG_CACHE_HOME", dir},  {"XDG_DATA_HOME", dir},
		};
		if (!Helper({"pipewire"}, env, &pipewire_, error) || !WaitForFile(dir + "/pipewire-0") ||
		    !Helper({"wireplumber"}, env, &wireplumber_, error)) {
			*error = "PipeWire did not start " + *error;
			return false;
		}
		compositor_.display = "wayland-fv";
		std::vector<std::string> args = {"mutter", "--headless", "--wayland", "--virtual-monitor",
		                                 std::to_string(width_) + "x" + std::to_string(height_),
		                                 "--wayland-display=" + compositor_.display};
		if (xwayland_)
			// mutter picks XWayland's display and tells the command it runs.
			args.insert(args.end(), {"--", "sh", "-c", TellXDisplay(true)});
		else
			args.push_back("--no-x11");
		if (!Launch(args, env, error))
			return false;
		if (!WaitForName(&bus_, kRemoteDesktop, 10000) || !WaitForName(&bus_, kScreenCast, 10000)) {
			*error = "mutter offers no RemoteDesktop or ScreenCast";
			return false;
		}
		return (scale_ == 1 || Scale(error)) && StartRemoteDesktop(error);
	}
	void Stop() override
	{
		if (!remote_.empty())
			Unref(Call(&bus_, kRemoteDesktop, remote_, std::string(kRemoteDesktop) + ".Session", "Stop", nullptr,
			           &ignored_));
		remote_.clear();
		StopDesktop();
		fv::Stop(&wireplumber_, 1000);
		fv::Stop(&pipewire_, 1000);
	}
	// GNOME crashing: mutter first, then what it ran beside.
	void Kill() override
	{
		remote_.clear();
		KillDesktop();
		fv::Kill(&wireplumber_);
		fv::Kill(&pipewire_);
	}

	// The close button at the right end of the title bar: libdecor's cairo
	// plugin, which SDL draws GNOME's title bar with on Wayland, puts a
	// 24-pixel bar above the window with the button in its last pixels;
	// mutter frames an X window itself, with a light bar and the button
	// about 20 pixels in from the right.
	bool ClickClose(std::string *error) override
	{
		Image image;
		int x, y, w, h;
		if (!ReadOutput(&image, error) || !FindWindowInOutput(image, &x, &y, &w, &h, error)) {
			*error = "no window to click on: " + *error;
			return false;
		}
		int cx = x + w - 6, cy = y - 12;
		if (window_ != None) {
			cx = x + w - 20;
			auto light = [&](int row) {
				unsigned long p = image.pixels[static_cast<size_t>(row) * image.width + cx];
				return Channel(p, image.red_mask) > 150 && Channel(p, image.green_mask) > 150 &&
				       Channel(p, image.blue_mask) > 150;
			};
			int top = y - 1;
			while (top > 0 && light(top - 1))
				--top;
			cy = (top + y) / 2;
		}
		// The pointer, like the keyboard, loses its first event.
		std::string session = std::string(kRemoteDesktop) + ".Session";
		for (int dx : {-4, 0}) {
			GVariant *reply = Call(&bus_, kRemoteDesktop, remote_, session, "NotifyPointerMotionAbsolute",
			                       g_variant_new("(sdd)", stream_.c_str(), double(cx + dx), double(cy)), error);
			if (!reply)
				return false;
			g_variant_unref(reply);
			usleep(100000);
		}
		for (bool press : {true, false}) {
			GVariant *reply = Call(&bus_, kRemoteDesktop, remote_, session, "NotifyPointerButton",
			                       g_variant_new("(ib)", BTN_LEFT, press), error);
			if (!reply)
				return false;
			g_variant_unref(reply);
		}
		return true;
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
		Unref(reply);
		return reply != nullptr;
	}
	static void Unref(GVariant *v)
	{
		if (v)
			g_variant_unref(v);
	}
	static bool WaitForFile(const std::string &path)
	{
		double deadline = NowMs() + 10000;
		while (access(path.c_str(), F_OK) != 0 && NowMs() < deadline)
			usleep(10000);
		return access(path.c_str(), F_OK) == 0;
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
	static void StreamAdded(GDBusConnection *, const char *, const char *, const char *, const char *,
	                        GVariant *parameters, void *data)
	{
		g_variant_get(parameters, "(u)", static_cast<uint32_t *>(data));
	}

	// One RemoteDesktop session, with a ScreenCast of the monitor linked to
	// it, for the whole run. Its keyboard exists from its first event on,
	// which is lost: a Shift now, before the program starts, makes it.
	bool StartRemoteDesktop(std::string *error)
	{
		std::string rd_session = std::string(kRemoteDesktop) + ".Session";
		GVariant *reply =
		    Call(&bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop, "CreateSession", nullptr, error);
		if (!reply)
			return false;
		remote_ = String(reply);
		reply = Call(&bus_, kRemoteDesktop, remote_, "org.freedesktop.DBus.Properties", "Get",
		             g_variant_new("(ss)", rd_session.c_str(), "SessionId"), error);
		if (!reply)
			return false;
		GVariant *id = nullptr;
		g_variant_get(reply, "(v)", &id);
		std::string session_id = g_variant_get_string(id, nullptr);
		g_variant_unref(id);
		g_variant_unref(reply);

		GVariantBuilder options;
		g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
		g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", g_variant_new_string(session_id.c_str()));
		reply = Call(&bus_, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
		             g_variant_new("(a{sv})", &options), error);
		if (!reply)
			return false;
		std::string cast = String(reply);
		g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
		g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(0)); // hidden
		reply = Call(&bus_, kScreenCast, cast, std::string(kScreenCast) + ".Session", "RecordMonitor",
		             g_variant_new("(sa{sv})", kMonitor, &options), error);
		if (!reply)
			return false;
		stream_ = String(reply);
		const std::string &stream = stream_;
		guint subscription = g_dbus_connection_signal_subscribe(
		    bus_.connection, nullptr, (std::string(kScreenCast) + ".Stream").c_str(), "PipeWireStreamAdded",
		    stream.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, StreamAdded, &node_, nullptr);
		reply = Call(&bus_, kRemoteDesktop, remote_, rd_session, "Start", nullptr, error);
		Unref(reply);
		double deadline = NowMs() + 10000;
		while (reply && node_ == 0 && NowMs() < deadline)
			if (!g_main_context_iteration(nullptr, FALSE))
				usleep(5000);
		g_dbus_connection_signal_unsubscribe(bus_.connection, subscription);
		if (!reply || node_ == 0) {
			*error = reply ? "mutter's screencast gave no PipeWire stream" : *error;
			return false;
		}
		return Key(KEY_LEFTSHIFT, true, error) && Key(KEY_LEFTSHIFT, false, error);
	}
	static std::string String(GVariant *reply)
	{
		const char *path = nullptr;
		g_variant_get(reply, "(&o)", &path);
		std::string s = path;
		g_variant_unref(reply);
		return s;
	}
	bool Key(uint32_t code, bool press, std::string *error) override
	{
		if (remote_.empty()) {
			*error = "the RemoteDesktop session is gone with mutter";
			return false;
		}
		GVariant *reply = Call(&bus_, kRemoteDesktop, remote_, std::string(kRemoteDesktop) + ".Session",
		                       "NotifyKeyboardKeycode", g_variant_new("(ub)", code, press), error);
		Unref(reply);
		return reply != nullptr;
	}
	// One frame of the monitor, as raw RGB.
	bool ReadOutput(Image *image, std::string *error) override
	{
		std::string file = compositor_.runtime_dir + "/frame.rgb";
		ChildOptions options;
		options.argv = {"gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(node_), "num-buffers=1",
		                "!", "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + file};
		options.setenv = {{"XDG_RUNTIME_DIR", compositor_.runtime_dir}};
		Child gst;
		unlink(file.c_str());
		if (!RunToEnd(options, 10000, &gst, error) || ExitCode(gst) != 0) {
			*error = "gst-launch-1.0 pipewiresrc: " + gst.err;
			return false;
		}
		std::string rgb = ReadFile(file);
		if (rgb.size() != static_cast<size_t>(width_) * height_ * 3) {
			*error = "a frame of " + std::to_string(rgb.size()) + " bytes from mutter's screencast";
			return false;
		}
		*image = Image{width_, height_, 24, 0xff0000, 0xff00, 0xff, {}};
		auto byte = [&rgb](size_t i) { return static_cast<unsigned long>(static_cast<unsigned char>(rgb[i])); };
		for (size_t i = 0; i < rgb.size(); i += 3)
			image->pixels.push_back(byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2));
		return true;
	}

	Child pipewire_, wireplumber_;
	int width_, height_;
	std::string remote_, stream_, ignored_;
	uint32_t node_ = 0;
};
} // namespace

std::unique_ptr<Session> MakeMutterSession(const SessionKind &kind)
{
	return std::make_unique<MutterSession>(kind);
}

} // namespace fv
