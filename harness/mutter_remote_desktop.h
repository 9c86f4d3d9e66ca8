// mutter's RemoteDesktop and ScreenCast, on its session bus (GDBus), as
// GNOME's remote desktop uses them: a RemoteDesktop session gives keys and
// the pointer to whatever has the focus; a ScreenCast session linked to it
// streams a monitor over PipeWire, read a frame at a time through
// GStreamer's pipewiresrc.
#pragma once

#include <cstdint>
#include <string>

#include "dbus.h"
#include "image.h"

namespace fv {

class MutterRemoteDesktop {
public:
	explicit MutterRemoteDesktop(SessionBus *bus) : bus_(bus) {}
	~MutterRemoteDesktop() { Stop(); }
	MutterRemoteDesktop(const MutterRemoteDesktop &) = delete;
	MutterRemoteDesktop &operator=(const MutterRemoteDesktop &) = delete;

	// Creates the session, not started yet: a ScreenCast links to its Id().
	bool Create(std::string *error);
	const std::string &Id() const { return id_; }
	// Starts it, and what is linked to it.
	bool Start(std::string *error);
	// Ends it on mutter's side; Forget it instead where mutter is gone.
	void Stop();
	void Forget() { path_.clear(); }

	// An evdev key (KEY_ESC is 1).
	bool Key(uint32_t code, bool press, std::string *error);
	// The pointer to a position in a ScreenCast stream's pixels.
	bool PointerTo(const std::string &stream, double x, double y, std::string *error);
	// An evdev button (BTN_LEFT...).
	bool Button(uint32_t button, bool press, std::string *error);

private:
	bool Notify(const char *method, GVariant *arguments, std::string *error);

	SessionBus *bus_;
	std::string path_, id_;
};

class MutterScreenCast {
public:
	explicit MutterScreenCast(SessionBus *bus) : bus_(bus) {}
	~MutterScreenCast();
	MutterScreenCast(const MutterScreenCast &) = delete;
	MutterScreenCast &operator=(const MutterScreenCast &) = delete;

	// A stream of the monitor of that connector (Meta-0...), without the
	// cursor, in the RemoteDesktop session of that id. Its PipeWire node is
	// announced once that session starts: WaitForNode then.
	bool Record(const std::string &remote_desktop_id, const char *monitor, std::string *error);
	bool WaitForNode(int timeout_ms, std::string *error);
	// The stream's object path, which the pointer's positions refer to.
	const std::string &Stream() const { return stream_; }
	// One frame of the stream, of the monitor's size, from the PipeWire of
	// that runtime directory.
	bool Frame(const std::string &runtime_dir, int width, int height, Image *image, std::string *error) const;

private:
	void Unsubscribe();

	SessionBus *bus_;
	std::string stream_;
	uint32_t node_ = 0;
	unsigned subscription_ = 0;
};

} // namespace fv
