// The program under faults and load on a real X server: the display dying
// under it, a flood of input, and a run long enough to show a leak.
// GoogleTest first: X11's macros (None, Bool) break its headers.
#include "program.h"

#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdint>

#include "probe/frame_counter.h"

namespace {

constexpr int kWait = 10000; // ms; only a bound on a hang, never a measurement

class RobustnessTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FV_SELECT_SDL(sdl);
		prctl(PR_SET_CHILD_SUBREAPER, 1);
		std::string error;
		ASSERT_TRUE(fv::StartXvfb(&server, 16, &error)) << error;
		dpy = fv::Connect(server.display);
		ASSERT_NE(dpy, nullptr);
		ASSERT_TRUE(counter.Ok());
	}
	void TearDown() override
	{
		fv::Kill(&child);
		if (dpy)
			XCloseDisplay(dpy);
		fv::StopXvfb(&server);
	}

	void Start()
	{
		fv::ChildOptions options = ProgramOptions(sdl);
		options.setenv.push_back({"DISPLAY", server.display});
		options.setenv.push_back({"LD_PRELOAD", FV_PROBE});
		options.setenv.push_back({"FV_PROBE_COUNTER", counter_path});
		options.unsetenv.push_back("SDL_VIDEODRIVER");
		std::string error;
		ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
		window = fv::WaitForWindowShowing(dpy, 320, 240, fv::kGreen565, kWait);
		ASSERT_NE(window, None) << "no 320x240 window showed the fill colour; stderr: " << child.err;
	}
	// Waits, reading the program's output, until it has drawn that many frames.
	bool WaitFrames(uint64_t frames, int timeout_ms = kWait)
	{
		double deadline = fv::NowMs() + timeout_ms;
		while (counter.Frames() < frames && fv::NowMs() < deadline && !child.exited)
			fv::Pump(&child, 2);
		return counter.Frames() >= frames;
	}
	// A new X server for the next run, after KillDisplay.
	void RestartDisplay()
	{
		std::string error;
		ASSERT_TRUE(fv::StartXvfb(&server, 16, &error)) << error;
		dpy = fv::Connect(server.display);
		ASSERT_NE(dpy, nullptr);
		child = fv::Child();
	}
	// Kills the X server under the running program, closing our own
	// connection first: Xlib's IO-error handler would end the test too.
	void KillDisplay()
	{
		XCloseDisplay(dpy);
		dpy = nullptr;
		fv::KillXvfb(&server);
	}

	Sdl sdl;
	fv::XServer server;
	Display *dpy = nullptr;
	TempDir dir;
	std::string counter_path = dir.path + "/frames";
	fv::FrameCounter counter{counter_path};
	fv::Child child;
	Window window = None;
};

using DisplayLoss = RobustnessTest;

// Xlib's own handler would exit() and run the SDL_Quit registered with
// atexit, which under sdl12-compat on SDL2 2.26 waits forever for an event
// from the dead server; so the program ends on its own terms, every time.
// The hang was intermittent (8 runs in 10), hence the repeats.
TEST_F(DisplayLoss, EndsWithAnErrorStatusAndLeavesNoProcess)
{
	constexpr int kRuns = 10;
	for (int run = 1; run <= kRuns && !HasFailure(); ++run) {
		SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(kRuns));
		if (run > 1)
			RestartDisplay();
		Start();
		ASSERT_TRUE(WaitFrames(counter.Frames() + 3)) << "the program is not drawing";
		KillDisplay();
		ASSERT_NO_FATAL_FAILURE(ExpectEndedOnLoss(&child, texts::kDisplayLost, "display"));
	}
}

using EventFlood = RobustnessTest;

TEST_F(EventFlood, KeepsDrawingAndEscapeAfterItEndsTheProgram)
{
	Start();
	ASSERT_TRUE(WaitFrames(counter.Frames() + 3));

	fv::FloodInput(dpy, window, 5000);

	// Once the server has sent all of it, frames keep coming; SDL reads all
	// pending events at each pump, so by 25 frames on the flood has been read.
	// SDL2 (under sdl12-compat) drains the whole backlog inside one pump and
	// draws nothing meanwhile: about a second alone, far longer on a loaded
	// machine, hence the wide bound, which only catches a hang.
	uint64_t flooded = counter.Frames();
	ASSERT_TRUE(WaitFrames(flooded + 25, 4 * kWait))
	    << "frames stopped after the flood; stderr: " << child.err;
	ASSERT_FALSE(child.exited);
	EXPECT_TRUE(fv::WaitForUniform(dpy, window, fv::kGreen565, kWait));

	uint64_t at_escape = counter.Frames();
	fv::TypeKey(dpy, window, XK_Escape, true);
	fv::TypeKey(dpy, window, XK_Escape, false);
	ASSERT_TRUE(fv::WaitExit(&child, kWait)) << "Escape after the flood did not end the program";
	EXPECT_EQ(fv::ExitCode(child), 0);
	EXPECT_EQ(child.out, texts::kFullRun);
	EXPECT_EQ(child.err, texts::kClosing);
	// The frame that reads the Escape is still drawn; a couple more may start
	// before the key reaches the program.
	uint64_t after = counter.Frames() - at_escape;
	EXPECT_GE(after, 1u);
	EXPECT_LE(after, 4u);
}

using LongRun = RobustnessTest;

TEST_F(LongRun, ResidentMemoryDoesNotGrowFrameByFrame)
{
	Start();
	// Past start-up, then over five times as many frames again.
	constexpr uint64_t kFrames = 50;
	ASSERT_TRUE(WaitFrames(kFrames));
	long early = fv::RssKb(child.pid);
	ASSERT_TRUE(WaitFrames(kFrames * 6));
	long late = fv::RssKb(child.pid);
	ASSERT_GT(early, 0);
	// A leak of a few hundred bytes a frame would pass this bound in 250
	// frames; allocator and page-cache noise stays well below it.
	constexpr long kToleranceKb = 16 * 4;
	EXPECT_LE(late - early, kToleranceKb) << "RSS " << early << " KiB at frame " << kFrames << ", "
	                                      << late << " KiB at frame " << kFrames * 6;
	ASSERT_FALSE(child.exited);
	fv::TypeKey(dpy, window, XK_Escape, true);
	fv::TypeKey(dpy, window, XK_Escape, false);
	ASSERT_TRUE(fv::WaitExit(&child, kWait));
	EXPECT_EQ(fv::ExitCode(child), 0);
}

} // namespace
