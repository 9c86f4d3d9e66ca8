#include "desktop_start.h"

namespace fv {

const char kKwinDecorationPlugins[] = "/usr/lib/" FV_LIBRARY_ARCHITECTURE "/qt5/plugins/org.kde.kdecoration2 "
                                      "/usr/lib/" FV_LIBRARY_ARCHITECTURE "/qt6/plugins/org.kde.kdecoration3";

namespace {

// The compositor's settings and caches in the session's directory, not the
// user's.
std::vector<std::pair<std::string, std::string>> Homes(const DesktopPlaces &places)
{
	return {{"XDG_CONFIG_HOME", places.dir}, {"XDG_CACHE_HOME", places.dir}, {"XDG_DATA_HOME", places.dir}};
}

} // namespace

Command KwinCommand(const SessionKind &row, const DesktopPlaces &places, const std::string &x11_display,
                    bool hide_plugins)
{
	Command kwin;
	// KWin's output in its units, which at scale 2 are two pixels.
	kwin.argv = {places.dir + "/kwin_wayland",
	             "--x11-display",
	             x11_display,
	             "--width",
	             std::to_string(row.width / row.scale),
	             "--height",
	             std::to_string(row.height / row.scale),
	             "--scale",
	             std::to_string(row.scale),
	             "--socket",
	             places.socket,
	             "--no-lockscreen"};
	if (row.x.offered)
		kwin.argv.insert(kwin.argv.end(), {"--xwayland", "--exit-with-session=sh -c '" + places.tell_x_display + "'"});
	// A mount namespace of its own needs a root that is a mount point,
	// which it is not in a chroot: KWin then sees what is installed, and
	// only its kwinrc keeps it from loading it.
	if (hide_plugins) {
		std::string hide = std::string("for d in ") + kKwinDecorationPlugins +
		                   "; do [ ! -d $d ] || mount -t tmpfs tmpfs $d; done; exec \"$@\"";
		kwin.argv.insert(kwin.argv.begin(), {"sh", "-c",
		                                     "if unshare --mount --propagation private true 2>/dev/null; then "
		                                     "exec unshare --mount --propagation private sh -c '" +
		                                         hide + "' sh \"$@\"; fi; exec \"$@\"",
		                                     "sh"});
	}
	kwin.env = {{"DISPLAY", x11_display},
	            {"DBUS_SESSION_BUS_ADDRESS", places.bus},
	            {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}};
	for (const auto &home : Homes(places))
		kwin.env.push_back(home);
	return kwin;
}

Command MutterCommand(const SessionKind &row, const DesktopPlaces &places)
{
	Command mutter;
	mutter.argv = {"mutter",
	               "--headless",
	               "--wayland",
	               "--virtual-monitor",
	               std::to_string(row.width) + "x" + std::to_string(row.height),
	               "--wayland-display=" + places.socket};
	if (row.x.offered)
		// mutter picks XWayland's display and tells the command it runs.
		mutter.argv.insert(mutter.argv.end(), {"--", "sh", "-c", places.tell_x_display});
	else
		mutter.argv.push_back("--no-x11");
	mutter.env = {{"XDG_RUNTIME_DIR", places.dir}, {"DBUS_SESSION_BUS_ADDRESS", places.bus}};
	for (const auto &home : Homes(places))
		mutter.env.push_back(home);
	return mutter;
}

} // namespace fv
