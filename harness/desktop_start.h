// How the desktops' compositors are started: KWin's and mutter's command
// lines and environments, from their session's row and where the session
// keeps what it made for them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace fv {

// A command line and the variables it is started with.
struct Command {
	std::vector<std::string> argv;
	std::vector<std::pair<std::string, std::string>> env;
};

// What a desktop's session has made before its compositor starts.
struct DesktopPlaces {
	std::string dir;    // its runtime directory, and the compositor's homes for settings, caches and data
	std::string bus;    // its session bus's address
	std::string socket; // the Wayland socket's name, in dir
	// With XWayland: the shell command the compositor is to run in its
	// session, which tells XWayland's display (DesktopSession::TellXDisplay).
	std::string tell_x_display;
};

// Where KWin 5 and KWin 6 look for their decoration plugins, in the
// multiarch directory of the architecture built for, ' ' between them.
extern const char kKwinDecorationPlugins[];

// KWin drawing into the X server x11_display, from the copy of kwin_wayland
// in places.dir. With hide_plugins, it runs where
// kKwinDecorationPlugins are empty, in a mount namespace of its own, where
// it can have one (as root, not in a chroot).
Command KwinCommand(const SessionKind &row, const DesktopPlaces &places, const std::string &x11_display,
                    bool hide_plugins);
// mutter, headless, on one virtual monitor of the row's size. Its
// environment is also that of what runs beside it (PipeWire).
Command MutterCommand(const SessionKind &row, const DesktopPlaces &places);

} // namespace fv
