// The least an SDL 1.2 program can do to keep a 320x240 16-bit window dark
// green: the benchmark's yardstick for what fenetre-verte costs beyond SDL.
// Same video mode, colour and frame as the program; no console text, no
// settings, nothing else.
#include "SDL.h"

// The window's numbers only: expected.h's texts are std::strings, which
// would load libstdc++, which the program does not.
#define FV_TEXT(name, literal)
#define FV_NUMBER(name, value) constexpr int name = value;
#include "program.def"

int main(int, char *[])
{
	if (SDL_Init(SDL_INIT_VIDEO) < 0)
		return 1;
	SDL_Surface *screen = SDL_SetVideoMode(kWidth, kHeight, kDepth, SDL_HWSURFACE | SDL_DOUBLEBUF);
	if (screen == NULL) {
		SDL_Quit();
		return 1;
	}
	bool done = false;
	SDL_Event event;
	while (!done) {
		while (SDL_PollEvent(&event))
			if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
				done = true;
		SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, kRed, kGreen, kBlue));
		SDL_Flip(screen);
		SDL_Delay(10);
	}
	SDL_Quit();
	return 0;
}
