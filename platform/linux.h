// What the Linux files of the platform layer share: the SDL libraries below
// sdl12-compat, looked up only where SDL has loaded them, and the driver SDL
// picked.
#pragma once

#include <dlfcn.h>
#include <strings.h>

#include "SDL.h"

inline const char kXlib[] = "libX11.so.6";
inline const char kSdl3[] = "libSDL3.so.0";
inline const char kSdl2[] = "libSDL2-2.0.so.0";
inline const char kWaylandClient[] = "libwayland-client.so.0";

// The library, where SDL has loaded it: RTLD_NOLOAD loads nothing for it.
inline void *LoadedLibrary(const char *library)
{
	return dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
}

inline bool Loaded(const char *library)
{
	return LoadedLibrary(library) != NULL;
}

// Without regard to case: sdl12-compat gives SDL2's and SDL3's names, which
// are lower case but for SDL2's KMSDRM.
inline bool VideoDriverIs(const char *name)
{
	char driver[16] = "";
	SDL_VideoDriverName(driver, sizeof driver);
	return strcasecmp(driver, name) == 0;
}
