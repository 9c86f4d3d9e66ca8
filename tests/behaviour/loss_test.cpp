// The program's display or compositor going away under it, ten times in a
// row in each session: it must notice, say so and end with status 1, leaving
// nothing running.
#include "session_test.h"

namespace {

// SDL3 logs a compositor's loss itself when it is the first to see it, before
// the program says it; SDL2 says nothing.
const std::string kSdl3SaysCompositorLost = "ERROR: Wayland display connection closed by server (fatal)\n";

struct Loss : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
};

std::vector<Loss> Losses()
{
	std::vector<Loss> rows = {
		{{fv::kXvfb}, {}},
		{{fv::kSway}, {}},
		// Where SDL draws its own title bar with libdecor (SDL3 here; SDL2 and
		// SDL3 on GNOME), a loss that SDL's presentation met first once left
		// the program spinning in libdecor's dispatch, in a few runs of a
		// hundred.
		{{fv::kKwin}, {}},
		{{fv::kMutter}, {}},
	};
	// sdl12-compat 1.2.72 and later, told to present through a GL that
	// cannot load, make their window again without GL: the loss must be seen
	// on that one too. (SDL gives up on the GL window before making it, so
	// takes no window number: the GL library does not load.)
	if (TestedSdl().CompatRelease() >= 72)
		rows.push_back({{fv::kSway, "AfterTheGlWindowFailed"},
		                {{"SDL_RENDER_DRIVER", "opengl"}, {"SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1"}}});
	return rows;
}

using DisplayOrCompositorLoss = SessionTest<Loss>;

// Under X, Xlib's own handler would exit() and run the SDL_Quit registered
// with atexit, which under sdl12-compat on SDL2 2.26 waits forever for an
// event from the dead server; so the program ends on its own terms, every
// time. The hang was intermittent (8 runs in 10), hence the repeats.
TEST_P(DisplayOrCompositorLoss, EndsWithAnErrorStatusAndLeavesNoProcess)
{
	const Loss &loss = GetParam();
	constexpr int kRuns = 10;
	for (int run = 1; run <= kRuns && !HasFailure(); ++run) {
		SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(kRuns));
		if (run > 1) {
			ASSERT_NO_FATAL_FAILURE(Restart());
		}
		ASSERT_NO_FATAL_FAILURE(
		    StartShowingWithProbe(OptionsWith(expected::SettingNames(), loss.setenv)));
		ASSERT_TRUE(WaitFrames(counter.Frames() + 3)) << "the program is not drawing";
		const bool wayland = session->WindowIsWayland();
		session->Kill();
		std::vector<std::string> said = {wayland ? expected::kCompositorLost : expected::kDisplayLost};
		if (wayland && sdl.Sdl3())
			said.push_back(kSdl3SaysCompositorLost + expected::kCompositorLost);
		ASSERT_NO_FATAL_FAILURE(ExpectEndedOnLoss(&child, said, wayland ? "compositor" : "display"));
	}
}

FV_INSTANTIATE_ROWS(Session, DisplayOrCompositorLoss, Losses(), 0);

} // namespace
