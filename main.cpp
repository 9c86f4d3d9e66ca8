// fenetre-verte: keeps a 320x240 window filled with one dark green until Escape or close.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SDL.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>
#endif

// Gives the banner and progress lines a place where the user sees them.
void ActivateConsole()
{
#ifdef _WIN32
	// A GUI-subsystem process starts without a console, and SDLmain has
	// already sent stdout to stdout.txt: take it back to a console of our own.
	AllocConsole();
	freopen("conout$", "w", stdout);
#else
	// stdout is already the terminal we were started from. Line buffering makes
	// each line show as it is written even through a pipe, as on the Windows
	// console; a reader that goes away costs the text, not the program.
	setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
	signal(SIGPIPE, SIG_IGN);
#endif
}

// SDL3 looks for a Wayland compositor before X, and libwayland complains on
// stderr when it has nowhere to look. Where no compositor can be named (the
// rules are libwayland's) but an X display is, SDL3 would end on X11 or KMS
// anyway: it is sent there directly, in its own order. SDL2 and SDL 1.2.15
// ignore this setting; a driver the user names wins.
static void SkipUnreachableWayland()
{
	static char drivers[] = "SDL_VIDEO_DRIVER=x11,kmsdrm";
	const char *display = getenv("DISPLAY"), *runtime = getenv("XDG_RUNTIME_DIR");
	const char *wayland = getenv("WAYLAND_DISPLAY");
	if (getenv("SDL_VIDEODRIVER") || getenv("SDL_VIDEO_DRIVER") || !display || !*display)
		return;
	if (getenv("WAYLAND_SOCKET") || (runtime && *runtime == '/') || (wayland && *wayland == '/'))
		return;
	putenv(drivers);
}

// Through X, sdl12-compat's default presentation is Mesa's software OpenGL: a
// thread per core and ten times the memory to show a 320x240 surface. SDL's
// plain software path, copying to X through shared memory, does the same job.
// sdl12-compat 1.2.72 and later also open the window for OpenGL whenever SDL's
// first renderer is OpenGL, whichever renderer is then used; a GL library that
// cannot load makes them open a plain one. The user's own settings win. SDL3
// reads the environment only when it is initialised: SDL_InitSubSystem hands
// it the new one. SDL 1.2.15 ignores all of this.
static void PreferSoftwarePresentation()
{
	static char render[] = "SDL_RENDER_DRIVER=software";
	static char acceleration[] = "SDL_FRAMEBUFFER_ACCELERATION=0";
	static char gl[] = "SDL_OPENGL_LIBRARY=/dev/null";
	if (!getenv("SDL_RENDER_DRIVER")) {
		putenv(render);
		if (!getenv("SDL_OPENGL_LIBRARY"))
			putenv(gl);
	}
	if (!getenv("SDL_FRAMEBUFFER_ACCELERATION"))
		putenv(acceleration);
	SDL_InitSubSystem(0);
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
static int DisplayLost(void *)
{
	fprintf(stderr, "Erreur dans la connexion au serveur X : connexion perdue\n");
	// exit() would run SDL_Quit, which talks to the dead display again and,
	// on some SDL2 releases, never returns.
	_exit(1);
}
#endif

// Ends the program when its X display goes away. Only an Xlib that SDL has
// already loaded is used: nothing is loaded for this where X is not, and in a
// browser there is no library to look for at all.
static void EndOnDisplayLoss()
{
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
	void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
	if (xlib == NULL)
		return;
	typedef int (*IOErrorHandler)(void *);
	typedef IOErrorHandler (*SetIOErrorHandler)(IOErrorHandler);
	SetIOErrorHandler set = (SetIOErrorHandler)dlsym(xlib, "XSetIOErrorHandler");
	if (set != NULL)
		set(DisplayLost);
#endif
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// The wl_display of the SDL below sdl12-compat: SDL3 keeps it among its
// global properties, SDL2 gives it for a window (sdl12-compat's, the first).
static void *WaylandDisplay()
{
	void *sdl3 = dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD);
	if (sdl3 != NULL) {
		typedef Uint32 (*GetGlobalProperties)(void);
		typedef void *(*GetPointerProperty)(Uint32, const char *, void *);
		GetGlobalProperties global = (GetGlobalProperties)dlsym(sdl3, "SDL_GetGlobalProperties");
		GetPointerProperty get = (GetPointerProperty)dlsym(sdl3, "SDL_GetPointerProperty");
		return global && get ? get(global(), "SDL.video.wayland.wl_display", NULL) : NULL;
	}
	void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
	if (sdl2 == NULL)
		return NULL;
	// SDL2's SDL_SysWMinfo as of 2.0.6, the oldest that has the Wayland part.
	struct {
		Uint8 version[3];
		int subsystem;
		union {
			void *display;
			Uint8 dummy[64];
		} info;
	} wm = {{2, 0, 6}, 0, {NULL}};
	typedef void *(*GetWindowFromID)(Uint32);
	typedef int (*GetWindowWMInfo)(void *, void *);
	GetWindowFromID window = (GetWindowFromID)dlsym(sdl2, "SDL_GetWindowFromID");
	GetWindowWMInfo info = (GetWindowWMInfo)dlsym(sdl2, "SDL_GetWindowWMInfo");
	if (!window || !info || !window(1) || !info(window(1), &wm) || wm.subsystem != 6)
		return NULL;
	return wm.info.display;
}
#endif

// SDL turns the loss of its Wayland compositor into a close request, as if the
// user had asked. libwayland, which SDL has loaded, tells the two apart: by
// the error it keeps once a read has failed, or, when SDL saw the loss in a
// failed write, which leaves no error behind, by the hung-up socket.
static void EndIfCompositorLost()
{
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
	void *wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
	if (wayland == NULL)
		return;
	typedef int (*DisplayInt)(void *);
	DisplayInt error = (DisplayInt)dlsym(wayland, "wl_display_get_error");
	DisplayInt fd = (DisplayInt)dlsym(wayland, "wl_display_get_fd");
	void *display = WaylandDisplay();
	if (error == NULL || fd == NULL || display == NULL)
		return;
	struct pollfd socket = {fd(display), 0, 0};
	if (error(display) == 0 && (poll(&socket, 1, 0) != 1 || !(socket.revents & (POLLHUP | POLLERR))))
		return;
	fprintf(stderr, "Erreur dans la connexion au compositeur Wayland : connexion perdue\n");
	_exit(1);
#endif
}

int main(int, char *[])
{
	ActivateConsole();
	SkipUnreachableWayland();

	printf(" --------------------------------------\n");
	printf("|    NOTRE BONNE VIELLE CONSOLE        |\n");
	printf(" --------------------------------------\n\n");

	if (SDL_Init(SDL_INIT_VIDEO) < 0) {
		fprintf(stderr, "Erreur dans l'initialisation de la SDL : %s\n", SDL_GetError());
		return 1;
	}
	printf(" - Initialisation reussie.\n");
	atexit(SDL_Quit);
	char driver[16] = "";
	SDL_VideoDriverName(driver, sizeof driver);
	if (strcmp(driver, "x11") == 0)
		PreferSoftwarePresentation();

	SDL_Surface *screen = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
	if (screen == NULL) {
		fprintf(stderr, "Erreur dans la cr\351ation de la surface principale: %s\n", SDL_GetError());
		return 1;
	}
	printf(" - Surface principale initialisee.\n");
	EndOnDisplayLoss();

	bool done = false;
	SDL_Event event;
	printf(" - Debut de la boucle principale...\n");
	while (!done) {
		while (SDL_PollEvent(&event)) {
			switch (event.type) {
			case SDL_KEYDOWN:
				if (event.key.keysym.sym == SDLK_ESCAPE)
					done = true;
				break;
			case SDL_QUIT:
				if (strcmp(driver, "wayland") == 0)
					EndIfCompositorLost();
				done = true;
				break;
			}
		}
		Uint32 green = SDL_MapRGB(screen->format, 60, 120, 20);
		SDL_FillRect(screen, NULL, green);
		SDL_Flip(screen);
		SDL_Delay(10);
	}

	fprintf(stderr, "Les erreurs marchent");
	return 0;
}
