// The program's display or compositor going away under it, ten times in
// each session: it must notice, say so and end with status 1, leaving
// nothing running.
#include <deque>

#include "session_test.h"

namespace {

// SDL3 logs a compositor's loss itself when it is the first to see it, before
// the program says it; SDL2 says nothing.
const std::string kSdl3SaysCompositorLost = "ERROR: Wayland display connection closed by server (fatal)\n";

struct Loss : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
};

// Under X, Xlib's own handler would exit() and run the SDL_Quit registered
// with atexit, which under sdl12-compat on SDL2 2.26 waits forever for an
// event from the dead server; so the program ends on its own terms, every
// time. The hang was intermittent (8 runs in 10), hence ten runs of each
// row, each a case in a fresh session of its own; under a runner, three on
// Xvfb and sway.
constexpr int kRuns = 10, kEmulatedRuns = 3;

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
	// The rows' names, which the rows point to.
	static std::deque<std::string> names;
	std::vector<Loss> runs;
	for (const Loss &row : rows)
		for (int run = 1; run <= kRuns; ++run) {
			Loss each = row;
			names.push_back((*row.name ? row.name + std::string("_") : "") + "Run" + std::to_string(run));
			each.name = names.back().c_str();
			const bool emulated = (row.session == fv::kXvfb || row.session == fv::kSway) && !*row.name;
			runs.push_back(emulated && run <= kEmulatedRuns ? Emulated(each) : each);
		}
	return runs;
}

using DisplayOrCompositorLoss = SessionTest<Loss>;

TEST_P(DisplayOrCompositorLoss, EndsWithAnErrorStatusAndLeavesNoProcess)
{
	ASSERT_NO_FATAL_FAILURE(StartShowingWithProbe(OptionsWith(expected::SettingNames(), GetParam().setenv)));
	ASSERT_TRUE(WaitFrames(counter.Frames() + 3)) << "the program is not drawing";
	const bool wayland = session->WindowIsWayland();
	session->Kill();
	std::vector<std::string> said = {wayland ? expected::kCompositorLost : expected::kDisplayLost};
	if (wayland && sdl.Sdl3())
		said.push_back(kSdl3SaysCompositorLost + expected::kCompositorLost);
	ExpectEndedOnLoss(&child, said, wayland ? "compositor" : "display");
}

FV_INSTANTIATE_ROWS(Session, DisplayOrCompositorLoss, Losses(), 0);

} // namespace
