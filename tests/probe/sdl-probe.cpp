// Preloaded into fenetre-verte by the tests: wraps the SDL entry points the
// program uses, logs each call the program itself makes, and can inject
// events or make the video mode fail. Configured through the environment:
//   FV_PROBE_LOG=FILE       append one line per call made by the program
//   FV_PROBE_COUNTER=FILE   keep a live frame count (a uint64) in FILE, mapped
//   FV_PROBE_FAIL_MODE=TEXT SDL_SetVideoMode sets TEXT as the error, returns NULL
//   FV_PROBE_ENV=FILE       at the program's SDL_SetVideoMode, write the SDL_
//                           variables of its environment and LP_NUM_THREADS
//                           to FILE, one a line
//   FV_PROBE_EVENTS=PLAN    "N:ev,ev;M:ev" pushes events before frame N's first
//                           poll; ev is down:SYM, up:SYM, active, motion,
//                           button or quit
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SDL.h"

namespace {

int g_log = -1;
volatile uint64_t *g_counter;
uintptr_t g_exe_start, g_exe_end;
SDL_Surface *g_screen;
uint64_t g_frame;
bool g_frame_polled;

int FindExecutable(struct dl_phdr_info *info, size_t, void *)
{
	// The first object listed is the executable itself.
	for (int i = 0; i < info->dlpi_phnum; ++i) {
		const ElfW(Phdr) &ph = info->dlpi_phdr[i];
		if (ph.p_type != PT_LOAD)
			continue;
		uintptr_t start = info->dlpi_addr + ph.p_vaddr, end = start + ph.p_memsz;
		if (g_exe_start == 0 || start < g_exe_start)
			g_exe_start = start;
		if (end > g_exe_end)
			g_exe_end = end;
	}
	return 1;
}

__attribute__((constructor)) void Setup()
{
	dl_iterate_phdr(FindExecutable, nullptr);
	if (const char *path = getenv("FV_PROBE_LOG"))
		g_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (const char *path = getenv("FV_PROBE_COUNTER")) {
		int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
		if (fd >= 0 && ftruncate(fd, sizeof(uint64_t)) == 0) {
			void *p = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
			if (p != MAP_FAILED)
				g_counter = static_cast<volatile uint64_t *>(p);
		}
		if (fd >= 0)
			close(fd);
	}
}

bool FromProgram(void *caller)
{
	uintptr_t a = reinterpret_cast<uintptr_t>(caller);
	return a >= g_exe_start && a < g_exe_end;
}

// One write per line, so a killed process loses nothing already logged.
void Log(const char *format, ...)
{
	if (g_log < 0)
		return;
	char line[256];
	va_list args;
	va_start(args, format);
	int n = vsnprintf(line, sizeof line - 1, format, args);
	va_end(args);
	if (n < 0)
		return;
	if (n > static_cast<int>(sizeof line) - 2)
		n = sizeof line - 2;
	line[n++] = '\n';
	if (write(g_log, line, n) < 0)
		return;
}

// The real entry point, looked up once: the benchmark counts frames through
// this probe, so it should cost the program next to nothing.
template <typename F> F Real(const char *name, F *cache)
{
	if (!*cache)
		*cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
	return *cache;
}

#define REAL(name) ([] { static decltype(&name) f; return Real(#name, &f); }())

const char *Which(const void *p)
{
	if (p == nullptr)
		return "null";
	if (g_screen && (p == g_screen || p == g_screen->format))
		return "screen";
	return "other";
}

// The event a word of the plan names; false for a word it does not know.
bool PlannedEvent(const char *word, size_t length, SDL_Event *event)
{
	auto is = [&](const char *name) { return length == strlen(name) && strncmp(word, name, length) == 0; };
	memset(event, 0, sizeof *event);
	if (strncmp(word, "down:", 5) == 0 || strncmp(word, "up:", 3) == 0) {
		bool down = word[0] == 'd';
		event->type = down ? SDL_KEYDOWN : SDL_KEYUP;
		event->key.state = down ? SDL_PRESSED : SDL_RELEASED;
		event->key.keysym.sym = static_cast<SDLKey>(atoi(strchr(word, ':') + 1));
	} else if (is("active")) {
		event->type = SDL_ACTIVEEVENT;
		event->active.gain = 1;
		event->active.state = SDL_APPINPUTFOCUS;
	} else if (is("motion")) {
		event->type = SDL_MOUSEMOTION;
		event->motion.x = 10;
		event->motion.y = 20;
	} else if (is("button")) {
		event->type = SDL_MOUSEBUTTONDOWN;
		event->button.button = SDL_BUTTON_LEFT;
		event->button.state = SDL_PRESSED;
	} else if (is("quit")) {
		event->type = SDL_QUIT;
	} else {
		return false;
	}
	return true;
}

// Pushes the events the plan ("N:ev,ev;M:ev") gives this frame, in order.
void PushPlanned(uint64_t frame)
{
	const char *plan = getenv("FV_PROBE_EVENTS");
	if (!plan)
		return;
	auto push = REAL(SDL_PushEvent);
	for (const char *part = plan; *part; part += strcspn(part, ";"), part += *part == ';') {
		const char *end = part + strcspn(part, ";"), *colon = strchr(part, ':');
		if (!colon || colon > end || strtoull(part, nullptr, 10) != frame)
			continue;
		for (const char *ev = colon + 1; ev < end; ev += strcspn(ev, ",;"), ev += *ev == ',') {
			SDL_Event event;
			if (PlannedEvent(ev, strcspn(ev, ",;"), &event))
				push(&event);
		}
	}
}

} // namespace

extern "C" {

int SDL_Init(Uint32 flags)
{
	int result = REAL(SDL_Init)(flags);
	if (FromProgram(__builtin_return_address(0)))
		Log("SDL_Init 0x%x -> %d", flags, result);
	return result;
}

void SDL_Quit(void)
{
	// Runs from exit processing, so it is logged whoever calls it.
	Log("SDL_Quit");
	REAL(SDL_Quit)();
}

char *SDL_GetError(void)
{
	char *text = REAL(SDL_GetError)();
	if (FromProgram(__builtin_return_address(0)))
		Log("SDL_GetError");
	return text;
}

// The settings in force as the program asks for its video mode: those it
// was started with and those it made itself.
static void WriteSdlEnvironment()
{
	const char *path = getenv("FV_PROBE_ENV");
	FILE *file = path ? fopen(path, "w") : nullptr;
	if (file == nullptr)
		return;
	for (char **entry = environ; *entry; ++entry)
		if (strncmp(*entry, "SDL_", 4) == 0 || strncmp(*entry, "LP_NUM_THREADS=", 15) == 0)
			fprintf(file, "%s\n", *entry);
	fclose(file);
}

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
	bool ours = FromProgram(__builtin_return_address(0));
	if (ours)
		WriteSdlEnvironment();
	if (const char *reason = getenv("FV_PROBE_FAIL_MODE")) {
		REAL(SDL_SetError)("%s", reason);
		if (ours)
			Log("SDL_SetVideoMode %d %d %d 0x%x -> failed", width, height, bpp, flags);
		return nullptr;
	}
	SDL_Surface *surface = REAL(SDL_SetVideoMode)(width, height, bpp, flags);
	if (ours) {
		g_screen = surface;
		Log("SDL_SetVideoMode %d %d %d 0x%x -> %s", width, height, bpp, flags,
		    surface ? "surface" : "null");
	}
	return surface;
}

int SDL_PollEvent(SDL_Event *event)
{
	bool ours = FromProgram(__builtin_return_address(0));
	if (ours && !g_frame_polled) {
		g_frame_polled = true;
		PushPlanned(g_frame);
	}
	int result = REAL(SDL_PollEvent)(event);
	if (ours) {
		if (!result)
			Log("SDL_PollEvent -> 0");
		else if (event && (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP))
			Log("SDL_PollEvent -> 1 type %d sym %d", event->type, event->key.keysym.sym);
		else
			Log("SDL_PollEvent -> 1 type %d", event ? event->type : -1);
	}
	return result;
}

Uint32 SDL_MapRGB(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b)
{
	Uint32 pixel = REAL(SDL_MapRGB)(format, r, g, b);
	if (FromProgram(__builtin_return_address(0)))
		Log("SDL_MapRGB %s %d %d %d -> 0x%x", Which(format), r, g, b, pixel);
	return pixel;
}

int SDL_FillRect(SDL_Surface *dst, SDL_Rect *rect, Uint32 color)
{
	int result = REAL(SDL_FillRect)(dst, rect, color);
	if (FromProgram(__builtin_return_address(0)))
		Log("SDL_FillRect %s %s 0x%x", Which(dst), Which(rect), color);
	return result;
}

int SDL_Flip(SDL_Surface *screen)
{
	int result = REAL(SDL_Flip)(screen);
	if (FromProgram(__builtin_return_address(0))) {
		Log("SDL_Flip %s", Which(screen));
		++g_frame;
		g_frame_polled = false;
		if (g_counter)
			*g_counter = g_frame;
	}
	return result;
}

void SDL_Delay(Uint32 ms)
{
	if (FromProgram(__builtin_return_address(0)))
		Log("SDL_Delay %u", ms);
	REAL(SDL_Delay)(ms);
}

} // extern "C"
