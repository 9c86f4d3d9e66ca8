// The SDL 1.2 implementation this test executable runs the program against,
// as the build names it (FV_SDL_KIND, FV_SDL_DIR, FV_SDL_LIBRARY,
// FV_SDL_DESCRIPTION).
#include "program.h"

const Sdl &TestedSdl()
{
	static const Sdl sdl = {FV_SDL_KIND, FV_SDL_DIR, FV_SDL_LIBRARY, FV_SDL_DESCRIPTION};
	return sdl;
}
