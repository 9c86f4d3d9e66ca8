// A second SIGTERM or SIGINT, and SDL_Quit's place at exit, on Linux.
//
// Provides:  EndOnSecondSignal (once SDL_Init has succeeded, after
//            atexit(SDL_Quit)) and QuitSdlFirstAtExit (once
//            SDL_SetVideoMode has returned).
// Limits:    SIGINT and SIGTERM only, and only where SDL installed its own
//            handler, without SA_SIGINFO; the handler does only what is
//            async-signal-safe (sigaction, write, _exit).
// Loads:     nothing.
#include <atomic>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include "SDL.h"
#include "platform.h"

// SDL's own SIGTERM and SIGINT handlers only note a close request, which the
// program reads with its next events; held up inside SDL by a display that no
// longer answers (a hung network to a remote X display, a frozen compositor),
// it never gets there. So the first signal still goes to SDL's handler, and
// the program ends as asked whenever the display answers; a second one ends
// it here and now. A signal handler may call only async-signal-safe
// functions: sigaction, write, _exit.
static const char kDisplayStalled[] = "Erreur dans la connexion au serveur d'affichage : il ne r\351pond plus\n";
static const int kQuitSignals[] = {SIGINT, SIGTERM};
static struct sigaction sdl_quit_handler[2], second_signal_handler[2];
static bool taken_over[2];
// Any thread may take the signal.
static std::atomic<int> quit_signals;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free counter");

static int QuitSignalIndex(int sig)
{
	return sig == kQuitSignals[1];
}

static void EndOnSecond(int sig)
{
	if (quit_signals.fetch_add(1) > 0) {
		[[maybe_unused]] ssize_t written = write(STDERR_FILENO, kDisplayStalled, sizeof kDisplayStalled - 1);
		_exit(1);
	}
	int i = QuitSignalIndex(sig);
	sdl_quit_handler[i].sa_handler(sig);
	// SDL 1.2.15's and SDL2's handlers put themselves back with signal().
	sigaction(sig, &second_signal_handler[i], NULL);
}

// Run at exit before SDL_Quit (atexit runs the last registered first), which
// restores the default only where its own handler is in place: ours would
// stay, calling into the SDL2 that sdl12-compat unloads. With the default
// back, a signal while SDL_Quit waits on a display that no longer answers
// ends the program as it would any other.
static void RestoreDefaultQuitSignals()
{
	for (int i = 0; i < 2; i++)
		if (taken_over[i])
			signal(kQuitSignals[i], SIG_DFL);
}

// Where SDL installed no handler (SDL_NO_SIGNAL_HANDLERS, or the signal was
// ignored from the start), the signal is left as it is; so is one whose
// handler takes SA_SIGINFO, which no SDL's does.
void EndOnSecondSignal()
{
	for (int i = 0; i < 2; i++) {
		sigaction(kQuitSignals[i], NULL, &sdl_quit_handler[i]);
		void (*sdl)(int) = sdl_quit_handler[i].sa_handler;
		if (sdl == SIG_DFL || sdl == SIG_IGN || (sdl_quit_handler[i].sa_flags & SA_SIGINFO))
			continue;
		second_signal_handler[i] = sdl_quit_handler[i];
		second_signal_handler[i].sa_handler = EndOnSecond;
		sigaction(kQuitSignals[i], &second_signal_handler[i], NULL);
		taken_over[i] = true;
	}
	atexit(RestoreDefaultQuitSignals);
}

// The exit handlers of the libraries SDL loaded for the window (Mesa's) run
// before anything registered earlier; once they have run, SDL3's KMS/DRM
// teardown in SDL_Quit waits forever, and the program never exits.
// Registered again here, the signals' defaults and SDL_Quit come first; the
// earlier registrations then find nothing left to do.
void QuitSdlFirstAtExit()
{
	atexit(SDL_Quit);
	atexit(RestoreDefaultQuitSignals);
}
