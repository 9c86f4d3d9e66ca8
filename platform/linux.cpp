// The Linux desktop: SDL 1.2.15, or sdl12-compat on SDL2 or on sdl2-compat
// and SDL3, over X11 or Wayland.
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include "SDL.h"
#include "platform.h"

// What is looked for in the libraries SDL has loaded. Each is opened with
// RTLD_NOLOAD: where SDL did not load it, nothing is loaded for it.
static const char kXlib[] = "libX11.so.6";
static const char kSdl3[] = "libSDL3.so.0";
static const char kSdl2[] = "libSDL2-2.0.so.0";
static const char kWaylandClient[] = "libwayland-client.so.0";
// SDL3 keeps its wl_display among its global properties under this name.
static const char kSdl3WaylandDisplay[] = "SDL.video.wayland.wl_display";
// The requests and the version of libwayland's core protocol asked for the
// outputs' scales.
static const Uint32 kWlDisplayGetRegistry = 1;
static const Uint32 kWlRegistryBind = 0;
static const Uint32 kWlOutputScaleSince = 2;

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

static bool Loaded(const char *library)
{
	return dlopen(library, RTLD_LAZY | RTLD_NOLOAD) != NULL;
}

static bool VideoDriverIs(const char *name)
{
	char driver[16] = "";
	SDL_VideoDriverName(driver, sizeof driver);
	return strcmp(driver, name) == 0;
}

// What WaylandOutputScale gathers: libwayland's calls, and the outputs.
struct OutputScales {
	void *(*marshal)(void *, Uint32, const void *, Uint32, Uint32, ...);
	int (*listen)(void *, const void *, void *);
	const void *output_interface;
	void *outputs[16];
	int count, largest;
};

static void OutputScale(void *data, void *, Sint32 factor)
{
	OutputScales *s = (OutputScales *)data;
	if (factor > s->largest)
		s->largest = factor;
}

static void OutputGeometry(void *, void *, Sint32, Sint32, Sint32, Sint32, Sint32, const char *, const char *, Sint32) {}
static void OutputMode(void *, void *, Uint32, Sint32, Sint32, Sint32) {}
static void OutputDone(void *, void *) {}

static void RegistryGlobal(void *data, void *registry, Uint32 name, const char *interface, Uint32 version)
{
	static const struct {
		void (*geometry)(void *, void *, Sint32, Sint32, Sint32, Sint32, Sint32, const char *, const char *, Sint32);
		void (*mode)(void *, void *, Uint32, Sint32, Sint32, Sint32);
		void (*done)(void *, void *);
		void (*scale)(void *, void *, Sint32);
	} listener = {OutputGeometry, OutputMode, OutputDone, OutputScale};
	OutputScales *s = (OutputScales *)data;
	if (strcmp(interface, "wl_output") != 0 || version < kWlOutputScaleSince ||
	    s->count == (int)(sizeof s->outputs / sizeof s->outputs[0]))
		return;
	void *output = s->marshal(registry, kWlRegistryBind, s->output_interface, kWlOutputScaleSince, 0, name,
	                          "wl_output", kWlOutputScaleSince, NULL);
	if (output != NULL && s->listen(output, &listener, s) == 0)
		s->outputs[s->count++] = output;
}

static void RegistryGlobalRemove(void *, void *, Uint32) {}

// The largest scale among the Wayland compositor's outputs, through the
// libwayland-client that SDL3 has loaded, on a connection of the program's
// own, closed again; 0 when there is none to ask. SDL3 tells a display's
// scale only once its own Wayland video has started, which loads libdecor and
// its plugin (5 MB under GNOME) for nothing when X11 is then taken.
static int WaylandOutputScale()
{
	void *wayland = dlopen(kWaylandClient, RTLD_LAZY | RTLD_NOLOAD);
	if (wayland == NULL)
		return 0;
	typedef void *(*Connect)(const char *);
	typedef void (*Disconnect)(void *);
	typedef int (*Roundtrip)(void *);
	typedef void (*Destroy)(void *);
	typedef Uint32 (*Version)(void *);
	Connect connect = (Connect)dlsym(wayland, "wl_display_connect");
	Disconnect disconnect = (Disconnect)dlsym(wayland, "wl_display_disconnect");
	Roundtrip roundtrip = (Roundtrip)dlsym(wayland, "wl_display_roundtrip");
	Destroy destroy = (Destroy)dlsym(wayland, "wl_proxy_destroy");
	Version version = (Version)dlsym(wayland, "wl_proxy_get_version");
	const void *registry_interface = dlsym(wayland, "wl_registry_interface");
	OutputScales s = {};
	s.marshal = (void *(*)(void *, Uint32, const void *, Uint32, Uint32, ...))dlsym(wayland, "wl_proxy_marshal_flags");
	s.listen = (int (*)(void *, const void *, void *))dlsym(wayland, "wl_proxy_add_listener");
	s.output_interface = dlsym(wayland, "wl_output_interface");
	if (!connect || !disconnect || !roundtrip || !destroy || !version || !registry_interface || !s.marshal ||
	    !s.listen || !s.output_interface)
		return 0;
	void *display = connect(NULL);
	if (display == NULL)
		return 0;
	static const struct {
		void (*global)(void *, void *, Uint32, const char *, Uint32);
		void (*global_remove)(void *, void *, Uint32);
	} listener = {RegistryGlobal, RegistryGlobalRemove};
	void *registry = s.marshal(display, kWlDisplayGetRegistry, registry_interface, version(display), 0, NULL);
	// The first round trip lists the outputs, the second their scales.
	if (registry != NULL && s.listen(registry, &listener, &s) == 0 && roundtrip(display) >= 0)
		roundtrip(display);
	for (int i = 0; i < s.count; i++)
		destroy(s.outputs[i]);
	if (registry != NULL)
		destroy(registry);
	disconnect(display);
	return s.largest;
}

// SDL's software path is X11's: on Wayland SDL presents through OpenGL, which
// without a GPU is Mesa's llvmpipe. SDL2 and SDL 1.2.15 take X11 whenever
// DISPLAY is set; SDL3 takes Wayland first, so it is sent to X11, with
// Wayland then KMS after it should X be unreachable. The exception is a
// Wayland output at a scale above 1: GNOME and Plasma 6 show an X window
// there at its size in pixels, half its size in the desktop's units, and
// SDL3 shows it whole on Wayland. The compositor is asked only where it can
// be named by a path (libwayland's rules), as libwayland complains on stderr
// when it has nowhere to look; a WAYLAND_SOCKET is one connection's, which
// asking would take from SDL3. SDL2 and SDL 1.2.15 ignore this setting; a
// driver the user names wins.
//
// sdl2-compat asks SDL3 to keep a Wayland window's buffer at one pixel per
// screen pixel, which at a desktop scale of 2 shows the window at half its
// size; its setting gives way to the environment's. SDL2 has no such
// setting.
void PrepareVideo()
{
	static char drivers[] = "SDL_VIDEO_DRIVER=x11,wayland,kmsdrm";
	static char scale[] = "SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY=0";
	if (!getenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY"))
		putenv(scale);
	const char *display = getenv("DISPLAY"), *runtime = getenv("XDG_RUNTIME_DIR");
	const char *wayland = getenv("WAYLAND_DISPLAY");
	if (getenv("SDL_VIDEODRIVER") || getenv("SDL_VIDEO_DRIVER") || !display || !*display)
		return;
	bool compositor = !getenv("WAYLAND_SOCKET") && ((runtime && *runtime == '/') || (wayland && *wayland == '/'));
	if (compositor && Loaded(kSdl3) && WaylandOutputScale() > 1)
		return;
	putenv(drivers);
}

// Through X, sdl12-compat's default presentation is Mesa's software OpenGL: a
// thread per core and ten times the memory to show a 320x240 surface. SDL's
// plain software path, copying to X through shared memory, does the same job.
// sdl12-compat 1.2.72 and later also open the window for OpenGL whenever SDL's
// first renderer is OpenGL, whichever renderer is then used; a GL library that
// cannot load makes them open a plain one. The user's own settings win.
// SDL2 reads these when it uses them. SDL3 reads a copy of the environment
// taken when it started; what hands it the new one is sdl2-compat's own
// SDL_InitSubSystem, which copies the process's environment into SDL3's
// every time it is called (since sdl2-compat 2.32.52), and sdl12-compat
// passes SDL_InitSubSystem(0) down to it. No SDL documents that copy.
// SDL 1.2.15 ignores all of this. SDL's Wayland backend has no software path.
// Nor can it show every X display: SDL2's X11 framebuffer has no format for
// 10 bits a channel (a 30-bit display), and SDL3's software renderer shows
// the 16-bit surface there in the wrong colours, where SDL's own OpenGL shows
// it right. So the settings are made only where the desktop's format, the one
// SDL's framebuffer takes (sdl12-compat reads it from SDL's desktop mode), has
// no palette and 8 bits or fewer a channel.
//
// On Wayland, SDL2 from 2.30.12 on asks for the compositor's title bar while
// it waits for its window's first configure; a compositor that answers "draw
// your own" there (KWin with no decoration plugin) sends SDL2 to libdecor
// from inside that wait, which then never ends. SDL2 reads whether it may use
// libdecor only when it is about to load it: where it already has (GNOME,
// weston: no title bars of theirs), the setting changes nothing, and in that
// one case the window comes up without a title bar instead of never.
//
// On Wayland SDL presents through EGL, which without a GPU is Mesa's
// llvmpipe: it rasterizes on a thread per core, which for one 320x240 quad a
// frame costs more in handing the work round than it saves. Mesa reads
// LP_NUM_THREADS when it makes llvmpipe's screen, with the window; no other
// driver of Mesa's reads it.
void TuneVideo()
{
	static char render[] = "SDL_RENDER_DRIVER=software";
	static char acceleration[] = "SDL_FRAMEBUFFER_ACCELERATION=0";
	static char gl[] = "SDL_OPENGL_LIBRARY=/dev/null";
	static char libdecor[] = "SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0";
	static char llvmpipe[] = "LP_NUM_THREADS=0";
	if (VideoDriverIs("wayland") && !getenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR") && !Loaded(kSdl3) && Loaded(kSdl2))
		putenv(libdecor);
	if (VideoDriverIs("wayland") && !getenv("LP_NUM_THREADS"))
		putenv(llvmpipe);
	const SDL_VideoInfo *desktop = SDL_GetVideoInfo();
	if (!VideoDriverIs("x11") || desktop == NULL || desktop->vfmt->BitsPerPixel <= 8 ||
	    __builtin_popcount(desktop->vfmt->Rmask | desktop->vfmt->Gmask | desktop->vfmt->Bmask) > 24)
		return;
	if (!getenv("SDL_RENDER_DRIVER")) {
		putenv(render);
		if (!getenv("SDL_OPENGL_LIBRARY"))
			putenv(gl);
	}
	if (!getenv("SDL_FRAMEBUFFER_ACCELERATION"))
		putenv(acceleration);
	SDL_InitSubSystem(0);
}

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
	void *sdl3 = dlopen(kSdl3, RTLD_LAZY | RTLD_NOLOAD);
	if (sdl3 != NULL) {
		typedef Uint32 (*GetGlobalProperties)(void);
		typedef void *(*GetPointerProperty)(Uint32, const char *, void *);
		GetGlobalProperties global = (GetGlobalProperties)dlsym(sdl3, "SDL_GetGlobalProperties");
		GetPointerProperty get = (GetPointerProperty)dlsym(sdl3, "SDL_GetPointerProperty");
		return global && get ? get(global(), kSdl3WaylandDisplay, NULL) : NULL;
	}
	void *sdl2 = dlopen(kSdl2, RTLD_LAZY | RTLD_NOLOAD);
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

// SDL's Wayland connection, once found, and what libwayland tells of it.
typedef int (*WaylandDisplayQuery)(void *);
static void *wayland_display;
static WaylandDisplayQuery wayland_error, wayland_fd;

// Ends the program when its X display goes away, through Xlib's I/O error
// handler; on Wayland, finds SDL's connection for EndIfDisplayLost. Only
// libraries that SDL has already loaded are used.
void WatchDisplay()
{
	void *xlib = dlopen(kXlib, RTLD_LAZY | RTLD_NOLOAD);
	if (xlib != NULL) {
		typedef int (*IOErrorHandler)(void *);
		typedef IOErrorHandler (*SetIOErrorHandler)(IOErrorHandler);
		SetIOErrorHandler set = (SetIOErrorHandler)dlsym(xlib, "XSetIOErrorHandler");
		if (set != NULL)
			set(XDisplayLost);
	}
	void *wayland = dlopen(kWaylandClient, RTLD_LAZY | RTLD_NOLOAD);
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
	if (wayland_display == NULL)
		return;
	struct pollfd socket = {wayland_fd(wayland_display), 0, 0};
	if (wayland_error(wayland_display) == 0 &&
	    (poll(&socket, 1, 0) != 1 || !(socket.revents & (POLLHUP | POLLERR))))
		return;
	fprintf(stderr, "Erreur dans la connexion au compositeur Wayland : connexion perdue\n");
	_exit(1);
}

// SDL's own SIGTERM and SIGINT handlers only note a close request, which the
// program reads with its next events; held up inside SDL by a display that no
// longer answers (a hung network to a remote X display, a frozen compositor),
// it never gets there. So the first signal still goes to SDL's handler, and
// the program ends as asked whenever the display answers; a second one ends
// it here and now. A signal handler may call only async-signal-safe
// functions: sigaction, write, _exit.
static const char kDisplayStalled[] = "Erreur dans la connexion au serveur d'affichage : il ne r\351pond plus\n";
static const int kQuitSignals[] = {SIGINT, SIGTERM};
static struct sigaction sdl_quit_handler[2], second_signal_handler[2];
static bool taken_over[2];
// Any thread may take the signal.
static std::atomic<int> quit_signals;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free counter");

static int QuitSignalIndex(int sig)
{
	return sig == kQuitSignals[1];
}

static void EndOnSecond(int sig)
{
	if (quit_signals.fetch_add(1) > 0) {
		[[maybe_unused]] ssize_t written = write(STDERR_FILENO, kDisplayStalled, sizeof kDisplayStalled - 1);
		_exit(1);
	}
	int i = QuitSignalIndex(sig);
	sdl_quit_handler[i].sa_handler(sig);
	// SDL 1.2.15's and SDL2's handlers put themselves back with signal().
	sigaction(sig, &second_signal_handler[i], NULL);
}

// Run at exit before SDL_Quit (atexit runs the last registered first), which
// restores the default only where its own handler is in place: ours would
// stay, calling into the SDL2 that sdl12-compat unloads. With the default
// back, a signal while SDL_Quit waits on a display that no longer answers
// ends the program as it would any other.
static void RestoreDefaultQuitSignals()
{
	for (int i = 0; i < 2; i++)
		if (taken_over[i])
			signal(kQuitSignals[i], SIG_DFL);
}

// Where SDL installed no handler (SDL_NO_SIGNAL_HANDLERS, or the signal was
// ignored from the start), the signal is left as it is; so is one whose
// handler takes SA_SIGINFO, which no SDL's does.
void EndOnSecondSignal()
{
	for (int i = 0; i < 2; i++) {
		sigaction(kQuitSignals[i], NULL, &sdl_quit_handler[i]);
		void (*sdl)(int) = sdl_quit_handler[i].sa_handler;
		if (sdl == SIG_DFL || sdl == SIG_IGN || (sdl_quit_handler[i].sa_flags & SA_SIGINFO))
			continue;
		second_signal_handler[i] = sdl_quit_handler[i];
		second_signal_handler[i].sa_handler = EndOnSecond;
		sigaction(kQuitSignals[i], &second_signal_handler[i], NULL);
		taken_over[i] = true;
	}
	atexit(RestoreDefaultQuitSignals);
}
