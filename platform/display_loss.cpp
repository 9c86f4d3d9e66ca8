// The loss of the display under the program, on Linux.
//
// Provides:  WatchDisplay (before SDL_Init) and EndIfDisplayLost (before
//            each read of SDL's events, and on a close request).
// Limits:    X11 through Xlib's I/O error handler; Wayland through SDL's own
//            wl_display, found through SDL3's global properties or SDL2's
//            window information (2.0.6 and later). Without Xlib or
//            libwayland loaded by SDL, or on another driver, a loss is left
//            to SDL, which reports it as a close request.
// Loads:     Xlib, where SDL2 or SDL3 is about to load it to try X11 first,
//            let go again once SDL has taken another driver; otherwise
//            Xlib, libwayland-client, libSDL3 and libSDL2 are used only
//            where SDL has loaded them.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <unistd.h>

#include "SDL.h"
#include "linux.h"
#include "platform.h"

// SDL3 keeps its wl_display among its global properties under this name.
static const char kSdl3WaylandDisplay[] = "SDL.video.wayland.wl_display";

// SDL2's SDL_SysWMinfo as of 2.0.6, the oldest that has the Wayland part:
// SDL2 fills in what the version it is given knows of.
struct Sdl2WmInfo {
	Uint8 version[3];
	int subsystem;
	union {
		void *display;
		Uint8 dummy[64];
	} info;
};
static_assert(sizeof(Sdl2WmInfo::info) == 64 && offsetof(Sdl2WmInfo, info) == 8,
              "not SDL2's SDL_SysWMinfo layout");
static const Uint8 kSdl2WmVersion[3] = {2, 0, 6};
static const int kSdl2SysWmWayland = 6;
// SDL2 numbers its windows from 1 in the order they are made and never gives
// a number twice. sdl12-compat keeps one, but may have made and dropped
// another before it (1.2.72 and later retry without OpenGL when an OpenGL
// window fails after SDL2 loaded GL), so its window is the first that lives.
// One SDL_SetVideoMode makes two at most; this bounds the search.
static const Uint32 kSdl2LastWindowId = 8;

static int XDisplayLost(void *)
{
	fprintf(stderr, "Erreur dans la connexion au serveur X : connexion perdue\n");
	// exit() would run SDL_Quit, which talks to the dead display again and,
	// on some SDL2 releases, never returns.
	_exit(1);
}

// The wl_display of the SDL below sdl12-compat: SDL3 keeps it among its
// global properties, SDL2 gives it for a window, sdl12-compat's.
static void *WaylandDisplay()
{
	void *sdl3 = LoadedLibrary(kSdl3);
	if (sdl3 != NULL) {
		typedef Uint32 (*GetGlobalProperties)(void);
		typedef void *(*GetPointerProperty)(Uint32, const char *, void *);
		GetGlobalProperties global = (GetGlobalProperties)dlsym(sdl3, "SDL_GetGlobalProperties");
		GetPointerProperty get = (GetPointerProperty)dlsym(sdl3, "SDL_GetPointerProperty");
		return global && get ? get(global(), kSdl3WaylandDisplay, NULL) : NULL;
	}
	void *sdl2 = LoadedLibrary(kSdl2);
	if (sdl2 == NULL)
		return NULL;
	typedef void *(*GetWindowFromID)(Uint32);
	typedef int (*GetWindowWMInfo)(void *, Sdl2WmInfo *);
	GetWindowFromID window = (GetWindowFromID)dlsym(sdl2, "SDL_GetWindowFromID");
	GetWindowWMInfo info = (GetWindowWMInfo)dlsym(sdl2, "SDL_GetWindowWMInfo");
	if (!window || !info)
		return NULL;
	void *live = NULL;
	for (Uint32 id = 1; live == NULL && id <= kSdl2LastWindowId; id++)
		live = window(id);
	Sdl2WmInfo wm = {{kSdl2WmVersion[0], kSdl2WmVersion[1], kSdl2WmVersion[2]}, 0, {NULL}};
	if (live == NULL || !info(live, &wm) || wm.subsystem != kSdl2SysWmWayland)
		return NULL;
	return wm.info.display;
}

// Whether SDL tries X11 before any other driver, as its driver setting
// stands once PrepareVideo has made it (sdl12-compat hands SDL_VIDEODRIVER
// on to SDL3 over SDL_VIDEO_DRIVER), on a DISPLAY that names one.
static bool SdlTriesX11First()
{
	const char *display = getenv("DISPLAY"), *driver = getenv("SDL_VIDEODRIVER");
	if (driver == NULL && Loaded(kSdl3))
		driver = getenv("SDL_VIDEO_DRIVER");
	return display && *display && driver && strncasecmp(driver, "x11", 3) == 0 && (driver[3] == ',' || !driver[3]);
}

// Xlib as the program loaded it itself, ahead of SDL, and SDL's Wayland
// connection, once found, with what libwayland tells of it.
static void *own_xlib;
static bool looked_for_wayland;
typedef int (*WaylandDisplayQuery)(void *);
static void *wayland_display;
static WaylandDisplayQuery wayland_error, wayland_fd;

// Xlib's I/O error handler ends the program when its X display fails under
// it, and from SDL's first request on: SDL 1.2.15 is linked to Xlib, and
// passes a failure on to the handler it finds; SDL2 and SDL3 load Xlib
// inside SDL_Init, where a display that fails at once (memory running out
// in xcb) would have Xlib write its own words and exit, so where they are to
// try X11 first Xlib is loaded for them, a moment early.
void WatchDisplay()
{
	void *xlib = LoadedLibrary(kXlib);
	if (xlib == NULL && SdlTriesX11First())
		xlib = own_xlib = dlopen(kXlib, RTLD_LAZY | RTLD_LOCAL);
	if (xlib == NULL)
		return;
	typedef int (*IOErrorHandler)(void *);
	typedef IOErrorHandler (*SetIOErrorHandler)(IOErrorHandler);
	SetIOErrorHandler set = (SetIOErrorHandler)dlsym(xlib, "XSetIOErrorHandler");
	if (set != NULL)
		set(XDisplayLost);
}

// Once the video mode exists: the Xlib loaded ahead of an SDL that then took
// another driver goes, as SDL let its own go; on Wayland, SDL's connection
// is found.
static void LookForWayland()
{
	looked_for_wayland = true;
	if (own_xlib != NULL && !VideoDriverIs("x11"))
		dlclose(own_xlib);
	void *wayland = LoadedLibrary(kWaylandClient);
	if (wayland == NULL || !VideoDriverIs("wayland"))
		return;
	wayland_error = (WaylandDisplayQuery)dlsym(wayland, "wl_display_get_error");
	wayland_fd = (WaylandDisplayQuery)dlsym(wayland, "wl_display_get_fd");
	if (wayland_error != NULL && wayland_fd != NULL)
		wayland_display = WaylandDisplay();
}

// SDL turns the loss of its Wayland compositor into a close request, as if the
// user had asked. libwayland, which SDL has loaded, tells the two apart: by
// the error it keeps once a read has failed, or, when SDL saw the loss in a
// failed write, which leaves no error behind, by the hung-up socket.
//
// The loss must also be caught before SDL reads its events: when libwayland
// failed while SDL presented a frame, with events of the main queue still
// unread, libdecor's plugins (SDL's title bar on GNOME, and SDL3's under a
// KWin with no decorations of its own) go round forever in their dispatch,
// as the queue can neither be emptied nor read again.
void EndIfDisplayLost()
{
	if (!looked_for_wayland)
		LookForWayland();
	if (wayland_display == NULL)
		return;
	struct pollfd socket = {wayland_fd(wayland_display), 0, 0};
	if (wayland_error(wayland_display) == 0 &&
	    (poll(&socket, 1, 0) != 1 || !(socket.revents & (POLLHUP | POLLERR))))
		return;
	fprintf(stderr, "Erreur dans la connexion au compositeur Wayland : connexion perdue\n");
	_exit(1);
}

