// The video driver's choice and its settings, on Linux.
//
// Provides:  PrepareVideo (before SDL_Init) and TuneVideo (after it).
// Limits:    only settings SDL reads from the environment, each made where
//            the user has not made it; a user's driver wins. SDL 1.2.15
//            reads only the driver. The compositor's scale is asked only of a
//            compositor named by a path (XDG_RUNTIME_DIR or an absolute
//            WAYLAND_DISPLAY), never through a WAYLAND_SOCKET.
// Loads:     nothing: libSDL3, libSDL2 and libwayland-client are used only
//            where SDL has loaded them, and the scale is asked on a Wayland
//            connection of the program's own, closed again.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "SDL.h"
#include "linux.h"
#include "platform.h"

// SDL2's SDL_RendererInfo, the same in every SDL2.
struct Sdl2RendererInfo {
	const char *name;
	Uint32 flags, num_texture_formats, texture_formats[16];
	int max_texture_width, max_texture_height;
};

// The requests and the version of libwayland's core protocol asked for the
// outputs' scales.
static const Uint32 kWlDisplayGetRegistry = 1;
static const Uint32 kWlRegistryBind = 0;
static const Uint32 kWlOutputScaleSince = 2;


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
// libwayland-client that SDL3 or SDL2 has loaded, on a connection of the
// program's own, closed again; 0 when there is none to ask. SDL tells a
// display's scale only once its own Wayland video has started, which loads
// libdecor and its plugin (5 MB under GNOME) for nothing when X11 is then
// taken.
static int WaylandOutputScale()
{
	void *wayland = LoadedLibrary(kWaylandClient);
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

// Whether the SDL2 below sdl12-compat (not sdl2-compat) has the video driver
// of that name; whether it tries that render driver first and has the other.
static bool Sdl2Has(const char *video_driver)
{
	void *sdl2 = LoadedLibrary(kSdl2);
	typedef int (*Count)(void);
	typedef const char *(*Name)(int);
	Count count = sdl2 && !Loaded(kSdl3) ? (Count)dlsym(sdl2, "SDL_GetNumVideoDrivers") : NULL;
	Name name = sdl2 ? (Name)dlsym(sdl2, "SDL_GetVideoDriver") : NULL;
	for (int i = 0; count && name && i < count(); i++)
		if (name(i) && strcmp(name(i), video_driver) == 0)
			return true;
	return false;
}

static bool Sdl2TriesFirst(const char *render_driver, const char *other)
{
	void *sdl2 = LoadedLibrary(kSdl2);
	typedef int (*Count)(void);
	typedef int (*Info)(int, Sdl2RendererInfo *);
	Count count = sdl2 && !Loaded(kSdl3) ? (Count)dlsym(sdl2, "SDL_GetNumRenderDrivers") : NULL;
	Info info = sdl2 ? (Info)dlsym(sdl2, "SDL_GetRenderDriverInfo") : NULL;
	if (!count || !info)
		return false;
	bool first = false, has_other = false;
	for (int i = 0; i < count(); i++) {
		Sdl2RendererInfo driver = {};
		if (info(i, &driver) != 0 || driver.name == NULL)
			continue;
		first = first || (i == 0 && strcmp(driver.name, render_driver) == 0);
		has_other = has_other || strcmp(driver.name, other) == 0;
	}
	return first && has_other;
}

// The drivers of SDL's that show nothing anyone sees: SDL2's and SDL3's
// off-screen and dummy ones (evdev is dummy's with input), SDL 1.2's text
// art (caca, aalib) and dummy.
static bool ShowsNothing(const char *driver)
{
	static const char *const kUnseen[] = {"offscreen", "dummy", "evdev", "caca", "aalib"};
	for (const char *unseen : kUnseen)
		if (strcasecmp(driver, unseen) == 0)
			return true;
	return false;
}

// The drivers of the SDL below sdl12-compat (SDL2, or SDL3 through
// sdl2-compat) that show a window, in the order it tries them, lower case,
// ',' between them; with X11 first where asked, without Wayland where
// asked. False where there are none, or they do not fit in size bytes.
static bool ShowingDrivers(bool x11_first, bool wayland, char *list, size_t size)
{
	void *sdl2 = LoadedLibrary(kSdl2);
	typedef int (*Count)(void);
	typedef const char *(*Name)(int);
	Count count = sdl2 ? (Count)dlsym(sdl2, "SDL_GetNumVideoDrivers") : NULL;
	Name name = sdl2 ? (Name)dlsym(sdl2, "SDL_GetVideoDriver") : NULL;
	size_t length = 0;
	for (int pass = x11_first ? 0 : 1; pass < 2; pass++)
		for (int i = 0; count && name && i < count(); i++) {
			const char *driver = name(i);
			if (driver == NULL || ShowsNothing(driver) || (!wayland && strcasecmp(driver, "wayland") == 0) ||
			    (x11_first && (pass == 0) != (strcasecmp(driver, "x11") == 0)))
				continue;
			size_t n = strlen(driver);
			if (length + (length > 0) + n + 1 > size)
				return false;
			if (length > 0)
				list[length++] = ',';
			for (size_t c = 0; c < n; c++)
				list[length++] = (char)tolower((unsigned char)driver[c]);
			list[length] = '\0';
		}
	return length > 0;
}

// SDL 1.2.15 takes the framebuffer console where it can open its device for
// reading and writing: SDL_FBDEV's, else /dev/fb0 or /dev/fb/0. Before it
// come X11 and DGA, both on the X display, and after it none that shows.
static bool FramebufferOpens()
{
	const char *const devices[] = {getenv("SDL_FBDEV"), "/dev/fb0", "/dev/fb/0"};
	for (const char *device : devices) {
		int fd = device ? open(device, O_RDWR | O_CLOEXEC) : -1;
		if (fd >= 0) {
			close(fd);
			return true;
		}
	}
	return false;
}

// SDL's software path is X11's: on Wayland SDL presents through OpenGL, which
// without a GPU is Mesa's llvmpipe. SDL2 and SDL 1.2.15 take X11 whenever
// DISPLAY is set; SDL3 takes Wayland first, so it is sent to X11, with
// Wayland then KMS after it should X be unreachable. The exception is a
// Wayland output at a scale above 1: GNOME and Plasma 6 show an X window
// there at its size in pixels, half its size in the desktop's units, and
// SDL3 and SDL2 show it whole on Wayland; so SDL3 is left there, and SDL2,
// where it has Wayland, is sent there, with X11 after it. SDL 1.2.15 has X11
// alone. The compositor is asked only where it can be named by a path
// (libwayland's rules), as libwayland complains on stderr when it has nowhere
// to look; a WAYLAND_SOCKET is one connection's, which asking would take
// from SDL. Each SDL ignores the other's setting; a driver the user names
// wins.
//
// With no display it can show on, each SDL but SDL3 falls back to a driver
// that shows nothing: SDL2 to its off-screen one, where the program runs
// unseen; SDL 1.2.15 to libcaca, which draws the window as text art among
// the program's lines, or, with no TERM, ends the program from inside
// SDL_Init with ncurses' words. So SDL2 is given its drivers that show, in
// its own order, and SDL 1.2.15, which reads one name only, X11 where no
// framebuffer device opens (SDL's order never passes the framebuffer on to
// an unseen driver): each then fails as it does for a driver named and
// unavailable, with its own reason. SDL3 falls back to no unseen driver
// unless it is named. Wayland is left out of the list where libwayland has
// nowhere to look (no WAYLAND_SOCKET, XDG_RUNTIME_DIR or absolute
// WAYLAND_DISPLAY), which SDL3 too is then given: it would only write its
// complaint on stderr before SDL's reason.
//
// sdl2-compat asks SDL3 to keep a Wayland window's buffer at one pixel per
// screen pixel, which at a desktop scale of 2 shows the window at half its
// size; its setting gives way to the environment's. SDL2 has no such
// setting.
//
// SDL3 writes what it tries at the INFO priority of its application
// category, which the program does not use: on the console, a line for each
// pixel format its KMSDRM driver tries. SDL3 reads its log priorities once,
// in SDL_Init, before it is known which driver it takes; its warnings and
// errors still show.
void PrepareVideo()
{
	static char sdl3_drivers[sizeof "SDL_VIDEO_DRIVER=" + 128] = "SDL_VIDEO_DRIVER=";
	static char sdl2_drivers[sizeof "SDL_VIDEODRIVER=" + 128] = "SDL_VIDEODRIVER=";
	static char sdl2_wayland_first[] = "SDL_VIDEODRIVER=wayland,x11";
	static char sdl12_x11[] = "SDL_VIDEODRIVER=x11";
	static char scale[] = "SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY=0";
	static char logging[] = "SDL_LOGGING=app=warn";
	if (!getenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY"))
		putenv(scale);
	if (Loaded(kSdl3) && !getenv("SDL_LOGGING"))
		putenv(logging);
	if (getenv("SDL_VIDEODRIVER"))
		return;
	if (!Loaded(kSdl2) && !Loaded(kSdl3)) {
		if (!FramebufferOpens())
			putenv(sdl12_x11);
		return;
	}
	const bool sdl3 = Loaded(kSdl3);
	if (sdl3 && getenv("SDL_VIDEO_DRIVER"))
		return;
	const char *display = getenv("DISPLAY"), *runtime = getenv("XDG_RUNTIME_DIR");
	const char *wayland = getenv("WAYLAND_DISPLAY");
	const bool x = display && *display;
	const bool compositor =
	    getenv("WAYLAND_SOCKET") || (runtime && *runtime == '/') || (wayland && *wayland == '/');
	const bool scaled = x && compositor && !getenv("WAYLAND_SOCKET") && (sdl3 || Sdl2Has("wayland")) &&
	                    WaylandOutputScale() > 1;
	if (scaled) {
		if (!sdl3)
			putenv(sdl2_wayland_first);
		return;
	}
	if (sdl3 && !x && compositor)
		return;
	char *setting = sdl3 ? sdl3_drivers : sdl2_drivers;
	const size_t size = sdl3 ? sizeof sdl3_drivers : sizeof sdl2_drivers, named = strlen(setting);
	if (ShowingDrivers(sdl3 && x, compositor, setting + named, size - named))
		putenv(setting);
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
// On the console (KMSDRM), SDL2 tries its OpenGL renderer first. Where no
// desktop GL library is installed (libGL, libOpenGL: SDL2 depends on
// neither, and a minimal install has neither), SDL2 gives that renderer an
// OpenGL ES context, on which its texture shows black, as measured with
// 2.26 and 2.32; its GLES2 renderer shows it. So where SDL2
// would take OpenGL first and has GLES2, it is asked for GLES2, which needs
// the GL library that the X11 path keeps away. SDL3's own choice shows the
// window wherever SDL3 sets a mode: not on virtio-gpu, whose screen does
// not take the ARGB8888 buffers SDL3 3.4.18 draws into, whatever is set.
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
	static char software[] = "SDL_RENDER_DRIVER=software";
	static char gles2[] = "SDL_RENDER_DRIVER=opengles2";
	static char acceleration[] = "SDL_FRAMEBUFFER_ACCELERATION=0";
	static char gl[] = "SDL_OPENGL_LIBRARY=/dev/null";
	static char libdecor[] = "SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0";
	static char llvmpipe[] = "LP_NUM_THREADS=0";
	if (VideoDriverIs("wayland") && !getenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR") && !Loaded(kSdl3) && Loaded(kSdl2))
		putenv(libdecor);
	if (VideoDriverIs("wayland") && !getenv("LP_NUM_THREADS"))
		putenv(llvmpipe);
	if (VideoDriverIs("kmsdrm")) {
		if (!getenv("SDL_RENDER_DRIVER") && Sdl2TriesFirst("opengl", "opengles2"))
			putenv(gles2);
		return;
	}
	const SDL_VideoInfo *desktop = SDL_GetVideoInfo();
	if (!VideoDriverIs("x11") || desktop == NULL || desktop->vfmt->BitsPerPixel <= 8 ||
	    __builtin_popcount(desktop->vfmt->Rmask | desktop->vfmt->Gmask | desktop->vfmt->Bmask) > 24)
		return;
	if (!getenv("SDL_RENDER_DRIVER")) {
		putenv(software);
		if (!getenv("SDL_OPENGL_LIBRARY"))
			putenv(gl);
	}
	if (!getenv("SDL_FRAMEBUFFER_ACCELERATION"))
		putenv(acceleration);
	SDL_InitSubSystem(0);
}
