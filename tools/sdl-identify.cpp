// Says which SDL 1.2 a library is, from the library itself: its version, and
// for sdl12-compat the SDL2 it runs on. Used at configure time to name what
// the tests and the benchmark run against.
//   sdl-identify LIBRARY   prints: KIND VERSION SDL2-VERSION REALPATH
// KIND is "sdl" or "sdl12-compat"; SDL2-VERSION is "-" for SDL 1.2.15.
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

struct Version {
	unsigned char major, minor, patch;
};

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
		printf("sdl %d.%d.%d - %s\n", v->major, v->minor, v->patch, path);
		return 0;
	}
	// The SDL2 it loads by this name, the one already loaded if it has.
	void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
	if (sdl2 == nullptr)
		sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
	auto get = sdl2 ? reinterpret_cast<void (*)(Version *)>(dlsym(sdl2, "SDL_GetVersion")) : nullptr;
	if (get == nullptr) {
		fprintf(stderr, "sdl-identify: sdl12-compat %d.%d.%d finds no SDL2\n", v->major, v->minor, v->patch);
		return 1;
	}
	Version v2;
	get(&v2);
	printf("sdl12-compat %d.%d.%d %d.%d.%d %s\n", v->major, v->minor, v->patch, v2.major, v2.minor, v2.patch, path);
	return 0;
}
