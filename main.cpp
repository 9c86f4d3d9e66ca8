// fenetre-verte: keeps a 320x240 window filled with one dark green until Escape or close.
#include <cstdio>
#include <cstdlib>

#include "SDL.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <dlfcn.h>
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

// sdl12-compat draws through SDL2, whose default renderer without a GPU is
// software OpenGL: a thread per core and ten times the memory to show a
// 320x240 surface. SDL2's plain software path does the same job; the user's
// own choice, made in the environment, still wins. SDL 1.2.15 ignores both.
static void PreferSoftwarePresentation()
{
	static char render[] = "SDL_RENDER_DRIVER=software";
	static char acceleration[] = "SDL_FRAMEBUFFER_ACCELERATION=0";
	if (!getenv("SDL_RENDER_DRIVER"))
		putenv(render);
	if (!getenv("SDL_FRAMEBUFFER_ACCELERATION"))
		putenv(acceleration);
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

int main(int, char *[])
{
	ActivateConsole();
	PreferSoftwarePresentation();

	printf(" --------------------------------------\n");
	printf("|    NOTRE BONNE VIELLE CONSOLE        |\n");
	printf(" --------------------------------------\n\n");

	if (SDL_Init(SDL_INIT_VIDEO) < 0) {
		fprintf(stderr, "Erreur dans l'initialisation de la SDL : %s\n", SDL_GetError());
		return 1;
	}
	printf(" - Initialisation reussie.\n");
	atexit(SDL_Quit);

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
