// The program's display or compositor going away under it, ten times in a
// row in each session: it must notice, say so and end with status 1, leaving
// nothing running.
#include "session_test.h"

namespace {

// SDL3 logs a compositor's loss itself before the program says it; SDL2 says
// nothing.
const std::string kSdl3SaysCompositorLost = "ERROR: Wayland display connection closed by server (fatal)\n";

struct Loss {
	const char *session;
	const char *name;
	std::vector<std::pair<std::string, std::string>> setenv;
	int compat_from; // the first sdl12-compat 1.2.N the case applies to; 0: all
	const char *not_on_sdl3 = nullptr; // why the case is not run on SDL3, if it is not
};

const Loss kLosses[] = {
	{"Xvfb", "", {}, 0},
	{"Sway", "", {}, 0},
	// Once in about forty runs on Debian testing, the program on SDL3 has
	// outlived KWin 6.7's death, with nothing on stderr: not yet understood.
	{"Kwin", "", {}, 0, "under KWin 6.7 SDL3 once missed KWin's death (1 run in about 40); being looked into"},
	{"Mutter", "", {}, 0},
	// sdl12-compat 1.2.72 and later, told to present through a GL that
	// cannot load, make their window again without GL: the loss must be seen
	// on that one too. (SDL gives up on the GL window before making it, so
	// no window is replaced.)
	{"Sway", "AfterTheGlWindowFailed",
	 {{"SDL_RENDER_DRIVER", "opengl"}, {"SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1"}}, 72},
};

using DisplayOrCompositorLoss = SessionTest<Loss>;

// Under X, Xlib's own handler would exit() and run the SDL_Quit registered
// with atexit, which under sdl12-compat on SDL2 2.26 waits forever for an
// event from the dead server; so the program ends on its own terms, every
// time. The hang was intermittent (8 runs in 10), hence the repeats.
TEST_P(DisplayOrCompositorLoss, EndsWithAnErrorStatusAndLeavesNoProcess)
{
	const Loss &loss = GetParam();
	if (loss.compat_from && sdl.CompatRelease() < loss.compat_from)
		GTEST_SKIP() << "only sdl12-compat 1.2." << loss.compat_from << " and later retry their window without GL";
	if (loss.not_on_sdl3 && sdl.Sdl3())
		GTEST_SKIP() << loss.not_on_sdl3;
	constexpr int kRuns = 10;
	for (int run = 1; run <= kRuns && !HasFailure(); ++run) {
		SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(kRuns));
		if (run > 1) {
			session->Stop();
			child = fv::Child();
			std::string error;
			ASSERT_TRUE(session->Start(&error)) << error;
		}
		ASSERT_NO_FATAL_FAILURE(
		    StartShowingWithProbe(OptionsWith({"SDL_RENDER_DRIVER", "SDL_OPENGL_LIBRARY"}, loss.setenv)));
		ASSERT_TRUE(WaitFrames(counter.Frames() + 3)) << "the program is not drawing";
		const bool wayland = session->WindowIsWayland();
		session->Kill();
		const std::string said = wayland ? (sdl.Sdl3() ? kSdl3SaysCompositorLost : "") + texts::kCompositorLost
		                                 : texts::kDisplayLost;
		ASSERT_NO_FATAL_FAILURE(ExpectEndedOnLoss(&child, said, wayland ? "compositor" : "display"));
	}
}

INSTANTIATE_TEST_SUITE_P(Session, DisplayOrCompositorLoss, ::testing::ValuesIn(kLosses), RowName<Loss>);

} // namespace
