// SIGTERM and SIGINT, and SDL_Quit's place at exit, on Linux.
//
// Provides:  CatchQuitSignals (once the banner is out), QueueQuitSignal
//            (once a frame, before SDL's events are read) and
//            QuitSdlFirstAtExit (once SDL_SetVideoMode has returned).
// Limits:    SIGINT and SIGTERM only, and only where they are at their
//            default when the program starts and SDL has not been told to
//            leave them be; the handlers do only what is async-signal-safe
//            (lock-free atomics, timer_settime, write, _exit).
// Loads:     nothing: libSDL2 is used only where sdl12-compat has loaded it.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include "SDL.h"
#include "linux.h"
#include "platform.h"

// SDL takes these signals only where nothing else has (each SDL installs its
// handler over the default alone), and only in SDL_Init: SDL 1.2.15 at its
// end, once the display has answered, SDL2 and SDL3 at its start. Either way
// a program held up by a display that never answers, inside SDL_Init or
// later inside a frame, never reads the close request SDL makes of them.
// So the program takes them itself, from the banner on, before SDL looks,
// and SDL leaves them to it: the first is a close request, queued at the
// top of the next frame, as SDL queues its own; a later one ends the program
// with its line, unless the loop comes round within kAnswerNs, which a
// program that still draws does many times over. The handlers stay through
// exit, so that a second signal that comes as the program ends changes
// nothing (the exit takes far less than kAnswerNs), and SDL_Quit held up
// there by a display that never answers ends on a second signal too. They
// call nothing of SDL's, which sdl12-compat unloads in SDL_Quit.
static const char kDisplayStalled[] = "Erreur dans la connexion au serveur d'affichage : il ne r\351pond plus\n";
static const int kQuitSignals[] = {SIGINT, SIGTERM};
static const long kAnswerNs = 500 * 1000 * 1000;
static timer_t answer_timer;
// Any thread may take a signal.
static std::atomic<int> quit_signals;
static std::atomic<unsigned> rounds, rounds_at_second;
static std::atomic<bool> waiting_for_answer;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler needs lock-free atomics");
static bool queued;

static void OnQuitSignal(int)
{
	if (quit_signals.fetch_add(1) == 0 || waiting_for_answer.exchange(true))
		return;
	rounds_at_second = rounds.load();
	struct itimerspec once = {{0, 0}, {0, kAnswerNs}};
	timer_settime(answer_timer, 0, &once, NULL);
}

static void OnAnswerTime(int)
{
	if (!waiting_for_answer)
		return;
	if (rounds.load() != rounds_at_second.load()) {
		waiting_for_answer = false;
		return;
	}
	[[maybe_unused]] ssize_t written = write(STDERR_FILENO, kDisplayStalled, sizeof kDisplayStalled - 1);
	_exit(1);
}

// SDL2 and SDL3 (through sdl2-compat, which passes the question on) leave
// the signals alone where SDL_NO_SIGNAL_HANDLERS says so; SDL 1.2.15 has no
// such setting.
static bool SdlLeavesSignals()
{
	typedef int (*GetHintBoolean)(const char *, int);
	void *sdl2 = LoadedLibrary(kSdl2);
	GetHintBoolean hint = sdl2 ? (GetHintBoolean)dlsym(sdl2, "SDL_GetHintBoolean") : NULL;
	return hint && hint("SDL_NO_SIGNAL_HANDLERS", 0);
}

// A signal ignored from the start (nohup, a shell's background job) stays
// ignored, as SDL would leave it.
void CatchQuitSignals()
{
	if (SdlLeavesSignals())
		return;
	struct sigevent answer = {};
	answer.sigev_notify = SIGEV_SIGNAL;
	answer.sigev_signo = SIGALRM;
	if (timer_create(CLOCK_MONOTONIC, &answer, &answer_timer) != 0)
		return;
	struct sigaction on_answer_time = {};
	on_answer_time.sa_handler = OnAnswerTime;
	on_answer_time.sa_flags = SA_RESTART;
	sigaction(SIGALRM, &on_answer_time, NULL);
	for (int i = 0; i < 2; i++) {
		struct sigaction current, on_quit = {};
		if (sigaction(kQuitSignals[i], NULL, &current) != 0 || current.sa_handler != SIG_DFL)
			continue;
		on_quit.sa_handler = OnQuitSignal;
		on_quit.sa_flags = SA_RESTART;
		sigaction(kQuitSignals[i], &on_quit, NULL);
	}
}

// The close request, once, in SDL's own queue, where SDL_PollEvent finds it
// as it would SDL's; pushed again the next frame should the queue be full.
void QueueQuitSignal()
{
	rounds.fetch_add(1);
	if (queued || quit_signals.load() == 0)
		return;
	SDL_Event quit = {};
	quit.type = SDL_QUIT;
	queued = SDL_PushEvent(&quit) == 0;
}

// The exit handlers of the libraries SDL loaded for the window (Mesa's) run
// before anything registered earlier; once they have run, SDL3's KMS/DRM
// teardown in SDL_Quit waits forever, and the program never exits.
// Registered again here, SDL_Quit comes first; the earlier registration
// then finds nothing left to do.
void QuitSdlFirstAtExit()
{
	atexit(SDL_Quit);
}
