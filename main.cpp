// fenetre-verte: keeps a 320x240 window filled with one dark green until Escape or close.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "SDL.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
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
	// A standard descriptor closed by whoever started us would be the next
	// one opened, SDL's socket to the display among them, and our text
	// would go into it: each closed one is held on /dev/null instead.
	for (int fd = 0; fd <= 2; fd++)
		if (fcntl(fd, F_GETFD) < 0)
			open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
#endif
}

int main(int, char *[])
{
	ActivateConsole();

	printf(" --------------------------------------\n");
	printf("|    NOTRE BONNE VIELLE CONSOLE        |\n");
	printf(" --------------------------------------\n\n");

	CatchQuitSignals();
	PrepareVideo();
	WatchDisplay();
	if (SDL_Init(SDL_INIT_VIDEO) < 0) {
		fprintf(stderr, "Erreur dans l'initialisation de la SDL : %s\n", SDL_GetError());
		return 1;
	}
	printf(" - Initialisation reussie.\n");
	atexit(SDL_Quit);
	TuneVideo();

	SDL_Surface *screen = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_DOUBLEBUF);
	QuitSdlFirstAtExit();
	if (screen == NULL) {
		fprintf(stderr, "Erreur dans la cr\351ation de la surface principale: %s\n", SDL_GetError());
		return 1;
	}
	printf(" - Surface principale initialisee.\n");

	bool done = false;
	SDL_Event event;
	printf(" - Debut de la boucle principale...\n");
	while (!done) {
		EndIfDisplayLost();
		QueueQuitSignal();
		while (SDL_PollEvent(&event)) {
			switch (event.type) {
			case SDL_KEYDOWN:
				if (event.key.keysym.sym == SDLK_ESCAPE)
					done = true;
				break;
			case SDL_QUIT:
				EndIfDisplayLost();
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
