// Which backend the program ends on, and what it costs there: SDL's X11 path
// where an X server is reachable, on every SDL stack, but at a desktop scale
// above 1, where an X window would show at half its size and sdl12-compat's
// SDL2 and SDL3 are on Wayland; on Wayland, Mesa's llvmpipe on one thread.
#include "session_test.h"

namespace {

// The window there is of the kind the session table says (the fixture
// checks it): an X one, but for sdl12-compat at scale 2.
std::vector<SessionRow> Backends()
{
	// GNOME and Plasma as users log in: XWayland beside Wayland.
	std::vector<SessionRow> rows = {{fv::kMutterXwayland}, {fv::kKwinXwayland}};
	// At scale 2 mutter and KWin 6 show an X window at its size in pixels,
	// half its size, which the sessions do not look for: SDL 1.2.15, with
	// X11 alone, has no row there.
	if (TestedSdl().Compat())
		rows.insert(rows.end(), {{fv::kMutterXwaylandScale2}, {fv::kKwinXwaylandScale2}});
	return rows;
}

using BackendChoice = SessionTest<SessionRow>;

TEST_P(BackendChoice, X11WithoutGlWhereAnXServerIsReachableButAtScale2)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	fv::Pump(&child, 200);
	if (!session->WindowIsWayland()) {
		ExpectSoftwarePath();
	} else {
		// llvmpipe on one thread, as on Wayland alone (WaylandRasterizer).
		EXPECT_LE(fv::Threads(child.pid), 4);
		EXPECT_TRUE(fv::GlLoaded(child.pid)) << "not Mesa's software OpenGL";
	}
	EscapeEndsNormally();
}

FV_INSTANTIATE_ROWS(Session, BackendChoice, Backends(), 0);

// On Wayland alone SDL presents through OpenGL, without a GPU Mesa's
// llvmpipe, which would rasterize on a thread per core; the user's own
// LP_NUM_THREADS wins.
struct Rasterizer : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
	bool threads_of_its_own;
};

const Rasterizer kRasterizers[] = {
	{{fv::kSway, "ProgramDefault"}, {}, false},
	{{fv::kMutter, "ProgramDefault"}, {}, false},
	{{fv::kKwin, "ProgramDefault"}, {}, false},
	{{fv::kMutter, "UserAsksForThreads"}, {{"LP_NUM_THREADS", "8"}}, true},
};

using WaylandRasterizer = SessionTest<Rasterizer>;

TEST_P(WaylandRasterizer, OneThreadUnlessTheUserAsks)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(OptionsWith({"LP_NUM_THREADS"}, GetParam().setenv)));
	ASSERT_TRUE(session->WindowIsWayland());
	fv::Pump(&child, 200);
	// The main thread and SDL's or libdecor's own, but none of llvmpipe's.
	if (GetParam().threads_of_its_own) {
		EXPECT_GE(fv::Threads(child.pid), 8);
	} else {
		EXPECT_LE(fv::Threads(child.pid), 4);
	}
	EXPECT_TRUE(fv::GlLoaded(child.pid)) << "not Mesa's software OpenGL";
	EscapeEndsNormally();
}

FV_INSTANTIATE_ROWS(SessionAndSetting, WaylandRasterizer, kRasterizers, 0);

} // namespace
