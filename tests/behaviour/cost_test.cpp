// What the program costs: GL loaded only when the user asks, its threads and
// memory within their bounds; frames that go on through an input flood;
// resident memory that does not grow frame by frame.
#include <X11/keysym.h>

#include "expected.h"
#include "session_test.h"

namespace {

// Through X, sdl12-compat presents through SDL2 or SDL3: the program asks for
// their software path, which loads no GL and starts no thread, unless the
// user's environment asks otherwise. SDL 1.2.15 never uses GL for this window.
enum class Gl { kNever, kUnderCompat, kUnderSdl3 };

struct Presentation : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
	Gl gl;
};

// Under a runner, the program's default alone: the process is the runner's,
// and GL's libraries are the ones it maps for the program.
const Presentation kPresentations[] = {
	Emulated(Presentation{{fv::kXvfb, "ProgramDefault"}, {}, Gl::kNever}),
	{{fv::kXvfb, "UserChoosesOpenGL"}, {{"SDL_RENDER_DRIVER", "opengl"}}, Gl::kUnderCompat},
	// sdl12-compat opens its window for OpenGL on SDL3 when it can load GL.
	{{fv::kXvfb, "UserNamesTheGlLibrary"}, {{"SDL_OPENGL_LIBRARY", "libGL.so.1"}}, Gl::kUnderSdl3},
};

using GlThreadsAndMemory = SessionTest<Presentation>;

TEST_P(GlThreadsAndMemory, NoGlNoThreadAndUnder15MbUnlessTheUserAsksForGl)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(
	    OptionsWith(expected::SettingNames(), GetParam().setenv)));
	fv::Pump(&child, 200);
	Gl gl = GetParam().gl;
	bool want = sdl.Compat() && (gl == Gl::kUnderCompat || (gl == Gl::kUnderSdl3 && sdl.Sdl3()));
	if (want) {
		EXPECT_TRUE(fv::GlLoaded(child.pid)) << "the user's setting was not used";
	} else {
		ExpectSoftwarePath();
	}
	EscapeEndsNormally();
}

FV_INSTANTIATE_ROWS(SessionAndSetting, GlThreadsAndMemory, kPresentations, fv::kTypeEscape);

using Load = SessionTest<SessionRow>;

TEST_P(Load, AnInputFloodLeavesTheFramesGoingAndEscapeAfterItEndsTheProgram)
{
	ASSERT_NO_FATAL_FAILURE(StartShowingWithProbe(Options()));
	ASSERT_TRUE(WaitFrames(counter.Frames() + 3));

	fv::FloodInput(session->XDisplay(), session->XWindow(), 5000);

	// Once the server has sent all of it, frames keep coming; SDL reads all
	// pending events at each pump, so by 25 frames on the flood has been read.
	// SDL2 (under sdl12-compat) drains the whole backlog inside one pump and
	// draws nothing meanwhile: about a second alone, far longer on a loaded
	// machine, hence the wide bound, which only catches a hang.
	uint64_t flooded = counter.Frames();
	ASSERT_TRUE(WaitFrames(flooded + 25, Bound(4 * kWait))) << "frames stopped after the flood; stderr: " << child.err;
	ASSERT_FALSE(child.exited);
	EXPECT_TRUE(fv::WaitForUniform(session->XDisplay(), session->XWindow(), expected::kFill565, Bound(kWait)));

	ASSERT_NO_FATAL_FAILURE(EscapeEndsNormally());
	// The frame whose poll read the Escape is still drawn, and is the last:
	// after that poll, one fill and one flip, then SDL's end.
	const std::vector<std::string> calls = Lines(ReadFile(Log()));
	// A key-down (2) of SDL's Escape (27).
	auto read = std::find(calls.begin(), calls.end(), "SDL_PollEvent -> 1 type 2 sym 27");
	ASSERT_NE(read, calls.end()) << "no poll returned the Escape key";
	auto is = [](const char *call) {
		return [call](const std::string &line) { return line.rfind(call, 0) == 0; };
	};
	EXPECT_EQ(std::count_if(read, calls.end(), is("SDL_FillRect ")), 1);
	EXPECT_EQ(std::count_if(read, calls.end(), is("SDL_Flip ")), 1);
	EXPECT_EQ(calls.back(), "SDL_Quit");
}

TEST_P(Load, ResidentMemoryDoesNotGrowFrameByFrame)
{
	fv::ChildOptions options = Options();
	AddProbe(&options);
	// The probe's log would grow with every frame.
	options.setenv.pop_back();
	ASSERT_NO_FATAL_FAILURE(StartShowing(options));
	// Past start-up, then over five times as many frames again.
	constexpr uint64_t kFrames = 50;
	ASSERT_TRUE(WaitFrames(kFrames));
	long early = fv::RssKb(child.pid);
	ASSERT_TRUE(WaitFrames(kFrames * 6));
	long late = fv::RssKb(child.pid);
	ASSERT_GT(early, 0);
	// 250 frames apart: long enough for a leak of a few hundred bytes a
	// frame to pass the bound.
	EXPECT_LE(late - early, expected::kRssGrowthKb) << "RSS " << early << " KiB at frame " << kFrames << ", " << late
	                                      << " KiB at frame " << kFrames * 6;
	ASSERT_FALSE(child.exited);
	EscapeEndsNormally();
}

// The flood goes through X's own input.
const SessionRow kLoaded[] = {{fv::kXvfb}};
FV_INSTANTIATE_ROWS(Session, Load, kLoaded, fv::kXInput | fv::kTypeEscape);

} // namespace
