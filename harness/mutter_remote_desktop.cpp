/*
 * Gives a client of mutter keys, a pointer and pictures of a monitor, through two D-Bus sessions
 * that are linked by an id. The calls depend on each other in this order: Create gets the id,
 * Record passes it on and subscribes to the stream's signal, Start sets both sessions going, and
 * WaitForNode collects the PipeWire node number that Frame hands to GStreamer. Input goes through
 * Notify, which refuses once path_ is empty, the mark of a session that was stopped, forgotten or
 * not created yet.
 */
#include "mutter_remote_desktop.h"

#include <gio/gio.h>
#include <unistd.h>

#include "poll_until.h"
#include "process.h"

namespace fv {

namespace {

const char kRemoteDesktop[] = "org.gnome.Mutter.RemoteDesktop";
const char kRemoteDesktopSession[] = "org.gnome.Mutter.RemoteDesktop.Session";
const char kScreenCast[] = "org.gnome.Mutter.ScreenCast";
const char kScreenCastSession[] = "org.gnome.Mutter.ScreenCast.Session";

// A reply of one object path, unreffed.
std::string ObjectPath(GVariant *reply)
{
	// The & makes path point into the reply, so it is copied to a string before the reply is
	// unreffed.
	const char *path = nullptr;
	g_variant_get(reply, "(&o)", &path);
	std::string s = path;
	g_variant_unref(reply);
	return s;
}

// Whether the call had a reply, which is dropped.
bool Replied(GVariant *reply)
{
	if (!reply)
		return false;
	g_variant_unref(reply);
	return true;
}

} // namespace

bool MutterRemoteDesktop::Create(std::string *error)
{
	GVariant *reply =
	    Call(bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop, "CreateSession", nullptr, error);
	if (!reply)
		return false;
	path_ = ObjectPath(reply);
	reply = Call(bus_, kRemoteDesktop, path_, "org.freedesktop.DBus.Properties", "Get",
	             g_variant_new("(ss)", kRemoteDesktopSession, "SessionId"), error);
	if (!reply)
		return false;
	// Properties.Get wraps its value in a variant. Unpacking with v gives a reference of our own
	// to the inner value, so both it and the reply are unreffed.
	GVariant *id = nullptr;
	g_variant_get(reply, "(v)", &id);
	id_ = g_variant_get_string(id, nullptr);
	g_variant_unref(id);
	g_variant_unref(reply);
	return true;
}

bool MutterRemoteDesktop::Start(std::string *error)
{
	return Replied(Call(bus_, kRemoteDesktop, path_, kRemoteDesktopSession, "Start", nullptr, error));
}

// May be called again, and by the destructor after an explicit call: with path_ cleared there is
// nothing left to stop. A failed call is ignored, as the session is given up either way.
void MutterRemoteDesktop::Stop()
{
	std::string ignored;
	if (!path_.empty())
		Replied(Call(bus_, kRemoteDesktop, path_, kRemoteDesktopSession, "Stop", nullptr, &ignored));
	path_.clear();
}

bool MutterRemoteDesktop::Notify(const char *method, GVariant *arguments, std::string *error)
{
	// The arguments arrive as a floating GVariant that Call would otherwise take over. Without the
	// call, sinking and unreffing them here is what frees them.
	if (path_.empty()) {
		g_variant_unref(g_variant_ref_sink(arguments));
		*error = "the RemoteDesktop session is gone with mutter";
		return false;
	}
	return Replied(Call(bus_, kRemoteDesktop, path_, kRemoteDesktopSession, method, arguments, error));
}

bool MutterRemoteDesktop::Key(uint32_t code, bool press, std::string *error)
{
	return Notify("NotifyKeyboardKeycode", g_variant_new("(ub)", code, press), error);
}

bool MutterRemoteDesktop::PointerTo(const std::string &stream, double x, double y, std::string *error)
{
	return Notify("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream.c_str(), x, y), error);
}

bool MutterRemoteDesktop::Button(uint32_t button, bool press, std::string *error)
{
	// The signature has a signed integer for the button, unlike the unsigned one for a key, hence
	// the cast.
	return Notify("NotifyPointerButton", g_variant_new("(ib)", static_cast<int32_t>(button), press), error);
}

MutterScreenCast::~MutterScreenCast()
{
	Unsubscribe();
}

// The signal's callback writes into node_, so the subscription must end before this object does.
// Calling it twice does no harm, as subscription_ is 0 after the first time.
void MutterScreenCast::Unsubscribe()
{
	if (subscription_ && bus_->connection)
		g_dbus_connection_signal_unsubscribe(bus_->connection, subscription_);
	subscription_ = 0;
}

bool MutterScreenCast::Record(const std::string &remote_desktop_id, const char *monitor, std::string *error)
{
	GVariantBuilder options;
	g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
	g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id",
	                      g_variant_new_string(remote_desktop_id.c_str()));
	GVariant *reply = Call(bus_, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
	                       g_variant_new("(a{sv})", &options), error);
	if (!reply)
		return false;
	std::string cast = ObjectPath(reply);
	// Passing the builder to g_variant_new ended it and left it cleared, so the same variable is
	// initialised afresh for the second call's options.
	g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
	g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(0)); // hidden
	reply = Call(bus_, kScreenCast, cast, kScreenCastSession, "RecordMonitor",
	             g_variant_new("(sa{sv})", monitor, &options), error);
	if (!reply)
		return false;
	stream_ = ObjectPath(reply);
	// 0 stands for no node announced yet, and WaitForNode waits for it to change.
	node_ = 0;
	auto added = [](GDBusConnection *, const char *, const char *, const char *, const char *, GVariant *parameters,
	                void *node) { g_variant_get(parameters, "(u)", static_cast<uint32_t *>(node)); };
	// Subscribed before the RemoteDesktop session starts, because the node is announced at that
	// moment and a later subscriber could miss it. The stream's path narrows the match to this
	// stream.
	subscription_ = g_dbus_connection_signal_subscribe(bus_->connection, nullptr,
	                                                   (std::string(kScreenCast) + ".Stream").c_str(),
	                                                   "PipeWireStreamAdded", stream_.c_str(), nullptr,
	                                                   G_DBUS_SIGNAL_FLAGS_NONE, added, &node_, nullptr);
	return true;
}

bool MutterScreenCast::WaitForNode(int timeout_ms, std::string *error)
{
	// GDBus runs the callback only while the main context is iterated, which nothing else does
	// during this wait. Each round handles what is pending without blocking, then sleeps 5 ms.
	PollUntil(timeout_ms, 5, [&] {
		while (node_ == 0 && g_main_context_iteration(nullptr, FALSE)) {
		}
		return node_ != 0;
	});
	Unsubscribe();
	if (node_ != 0)
		return true;
	*error = "mutter's screencast gave no PipeWire stream";
	return false;
}

bool MutterScreenCast::Frame(const std::string &runtime_dir, int width, int height, Image *image,
                             std::string *error) const
{
	// A single file name per runtime directory, so two calls for the same directory must not
	// overlap.
	std::string file = runtime_dir + "/frame.rgb";
	ChildOptions options;
	options.argv = {"gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(node_), "num-buffers=1",
	                "!", "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + file};
	options.setenv = {{"XDG_RUNTIME_DIR", runtime_dir}};
	Child gst;
	// Removes the previous frame, so that its pixels cannot be read as the new ones.
	unlink(file.c_str());
	if (!RunToEnd(options, 10000, &gst, error) || ExitCode(gst) != 0) {
		*error = "gst-launch-1.0 pipewiresrc: " + gst.err;
		return false;
	}
	std::string rgb = ReadFile(file);
	// Three bytes a pixel with no padding: 640 by 480 must give exactly 921600 bytes. The loop
	// below relies on it to step through whole pixels.
	if (rgb.size() != static_cast<size_t>(width) * height * 3) {
		*error = "a frame of " + std::to_string(rgb.size()) + " bytes from mutter's screencast";
		return false;
	}
	*image = Image{width, height, 24, 0xff0000, 0xff00, 0xff, {}};
	// Where char is signed, 0xff would widen to -1 and set all the higher bits; going through
	// unsigned char keeps it 255.
	auto byte = [&rgb](size_t i) { return static_cast<unsigned long>(static_cast<unsigned char>(rgb[i])); };
	// Bytes 0x12, 0x34, 0x56 become 0x123456, which agrees with the red, green and blue masks
	// given to the Image.
	for (size_t i = 0; i < rgb.size(); i += 3)
		image->pixels.push_back(byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2));
	return true;
}

} // namespace fv
