// The program beside SDL's own default on the X displays it may meet: each
// depth, a display without MIT-SHM and one reached over TCP. The bare SDL loop
// of the bench (bench/reference-loop.cpp) runs first, with the same SDL on the
// same display; wherever it starts, the program must start, and wherever it
// shows the window, the program must show it too. The program's own settings
// must never cost it what SDL would have done by itself.
#include "session_test.h"

namespace {

// What a run came to, worst first.
enum Outcome { kFails, kStarts, kShows };
const char *const kOutcomeNames[] = {"fails", "starts but shows no fill colour", "shows the fill colour"};

struct Server : SessionRow {
	bool sdl_shows; // SDL's default shows the window here on every SDL 1.2 Debian ships
};

const Server kServers[] = {
	// Palettized: sdl12-compat refuses it, on SDL2 at the video mode, on SDL3
	// at SDL_Init; SDL 1.2.15 maps the colour to its palette.
	{{fv::kXvfb8}, false},
	{{fv::kXvfb15}, true},
	{{fv::kXvfb}, true},
	{{fv::kXvfb24}, true},
	// Deep colour, 10 bits a channel: SDL 1.2.15 starts there, but its window
	// stays black.
	{{fv::kXvfb30}, false},
	// A desktop reached from another machine: no shared memory, and TCP.
	{{fv::kXvfb24NoShm}, true},
	{{fv::kXvfb24Tcp}, true},
};

using BesideSdlsDefault = SessionTest<Server>;

// Runs until the child shows the fill colour, ends, or the wait is over.
Outcome Watch(fv::Session &session, fv::Child *child)
{
	std::string why;
	if (session.WaitForWindow(child, Bound(kWait), &why))
		return kShows;
	return child->exited || fv::WaitExit(child, 0) ? kFails : kStarts;
}

TEST_P(BesideSdlsDefault, StartsAndShowsWhereverSdlsDefaultDoes)
{
	fv::ChildOptions bare = Options();
	bare.argv = {FV_REFERENCE};
	fv::Child reference;
	std::string error;
	ASSERT_TRUE(fv::Spawn(bare, &reference, &error)) << error;
	Outcome sdls = Watch(*session, &reference);
	fv::Kill(&reference);
	if (GetParam().sdl_shows) {
		EXPECT_EQ(sdls, kShows) << "SDL's own default " << kOutcomeNames[sdls] << " here";
	}
	// A fresh server, where no window of the bare loop can be mistaken for the
	// program's.
	session->Stop();
	ASSERT_TRUE(session->Start(&error)) << error;

	ASSERT_NO_FATAL_FAILURE(Start(Options()));
	Outcome program = Watch(*session, &child);
	EXPECT_GE(program, sdls) << "SDL's default " << kOutcomeNames[sdls] << ", the program "
	                         << kOutcomeNames[program] << "; stderr: " << child.err;
	if (program == kFails) {
		// A failure of the program's own: one of its start-up lines.
		const bool mode = child.err.rfind(expected::kVideoModeFailed, 0) == 0;
		ExpectStartFailure(child, mode ? Failed::kVideoMode : Failed::kInit);
		return;
	}
	ASSERT_TRUE(fv::WaitForOutput(&child, expected::kLoopStart, Bound(kWait))) << child.out;
	EXPECT_EQ(child.out, expected::kFullRun);
	EXPECT_EQ(child.err, "");
	if (program == kShows)
		EscapeEndsNormally();
}

FV_INSTANTIATE_ROWS(XDisplay, BesideSdlsDefault, kServers, 0);

} // namespace
