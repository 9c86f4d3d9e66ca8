// Says which SDL 1.2 a library is, from the libraries themselves: its
// version and, for sdl12-compat, the SDL2 it runs on and, when that SDL2 is
// sdl2-compat, the SDL3 under it. Used at configure time to name what the
// tests and the benchmark run against.
//   sdl-identify LIBRARY   prints: KIND VERSION SDL2-KIND SDL2-VERSION SDL3-VERSION REALPATH
// KIND is "sdl" or "sdl12-compat", SDL2-KIND "SDL2" or "sdl2-compat"; a
// layer that is not there is "-".
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

struct Version {
	unsigned char major, minor, patch;
};

// The library by this name that is loaded already, or loaded now.
void *Open(const char *name)
{
	void *lib = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
	return lib ? lib : dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc != 2) {
		fprintf(stderr, "usage: sdl-identify LIBRARY\n");
		return 2;
	}
	void *sdl = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
	if (sdl == nullptr) {
		fprintf(stderr, "sdl-identify: %s\n", dlerror());
		return 1;
	}
	auto linked = reinterpret_cast<const Version *(*)()>(dlsym(sdl, "SDL_Linked_Version"));
	struct link_map *map = nullptr;
	char path[PATH_MAX];
	if (linked == nullptr || dlinfo(sdl, RTLD_DI_LINKMAP, &map) != 0 || realpath(map->l_name, path) == nullptr) {
		fprintf(stderr, "sdl-identify: %s is not an SDL 1.2 library\n", argv[1]);
		return 1;
	}
	const Version *v = linked();
	// sdl12-compat numbers itself 1.2.50 and up; SDL 1.2 itself ended at 1.2.15.
	if (v->major != 1 || v->minor != 2 || v->patch < 50) {
		printf("sdl %d.%d.%d - - - %s\n", v->major, v->minor, v->patch, path);
		return 0;
	}
	void *sdl2 = Open("libSDL2-2.0.so.0");
	auto get = sdl2 ? reinterpret_cast<void (*)(Version *)>(dlsym(sdl2, "SDL_GetVersion")) : nullptr;
	if (get == nullptr) {
		fprintf(stderr, "sdl-identify: sdl12-compat %d.%d.%d finds no SDL2\n", v->major, v->minor, v->patch);
		return 1;
	}
	Version v2;
	get(&v2);
	// sdl2-compat loads SDL3 as it is loaded; nothing else here would.
	void *sdl3 = dlopen("libSDL3.so.0", RTLD_NOW | RTLD_NOLOAD);
	auto get3 = sdl3 ? reinterpret_cast<int (*)()>(dlsym(sdl3, "SDL_GetVersion")) : nullptr;
	printf("sdl12-compat %d.%d.%d %s %d.%d.%d ", v->major, v->minor, v->patch,
	       get3 ? "sdl2-compat" : "SDL2", v2.major, v2.minor, v2.patch);
	if (get3) {
		int v3 = get3();
		printf("%d.%d.%d", v3 / 1000000, v3 / 1000 % 1000, v3 % 1000);
	} else {
		printf("-");
	}
	printf(" %s\n", path);
	return 0;
}
