// The program built for ARM (cmake/toolchain-*.cmake), run under qemu-user
// in the harness's sessions: its window and pixels, the ways to end it, its
// display or compositor going away, its start-up failures, and the probe
// preloaded into it. The process the tests see is qemu's, with threads and
// memory of its own; what only the program's own process could show is said
// where it is left out.
#include <signal.h>

#include "expected.h"
#include "session_test.h"

namespace {

// Under emulation a window on Wayland comes up through Mesa's software GL run
// by qemu: up to a minute on a machine busy with other tests (measured in a
// Debian testing root). A bound on a hang only.
constexpr int kEmulatedWait = 90000; // ms

template <typename Row> class EmulatedTest : public SessionTest<Row> {
protected:
	void StartShowing(fv::ChildOptions options, bool probe = false)
	{
		if (probe)
			this->AddProbe(&options);
		ASSERT_NO_FATAL_FAILURE(this->Start(options));
		std::string why;
		ASSERT_TRUE(this->session->WaitForWindow(&this->child, kEmulatedWait, &why))
		    << why << "; stderr: " << this->child.err;
	}
	bool WaitFrames(uint64_t frames) { return SessionTest<Row>::WaitFrames(frames, kEmulatedWait); }
};

using Emulated = EmulatedTest<SessionRow>;

using EmulatedWindow = Emulated;

TEST_P(EmulatedWindow, ShowsTheFillColourWhileTheLinesAreWrittenThenEndsOnEscape)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	EXPECT_EQ(child.out, expected::kFullRun);
	// qemu maps the ARM libraries it loads for the program into its own
	// process: the one under test is among them.
	EXPECT_TRUE(fv::Maps(child.pid, sdl.library)) << sdl.library;
	fv::Image image;
	for (int look = 0; look < 2; ++look) {
		if (look)
			fv::Pump(&child, 200);
		ASSERT_NO_FATAL_FAILURE(CaptureShowing(&image));
	}
	EXPECT_EQ(child.err, "");
	ASSERT_FALSE(child.exited) << "stderr: " << child.err;
	EscapeEndsNormally();
}

const SessionRow kShown[] = {{fv::kXvfb}, {fv::kXvfb24}, {fv::kSway}};
FV_INSTANTIATE_ROWS(Session, EmulatedWindow, kShown, fv::kReadPixels);

// Escape, the close request and SIGTERM, which qemu hands on to the
// program's own handler (SDL's); on X alone, as Wayland's cost the emulated
// GL and end the same way.
using EmulatedEnding = EmulatedTest<SessionRow>;

TEST_P(EmulatedEnding, EndsWithStatusZeroAndTheClosingLine)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	const std::string way = GetParam().name;
	std::string error;
	if (way == "EscapeTyped") {
		ASSERT_NO_FATAL_FAILURE(PressEscape());
	} else if (way == "CloseRequest") {
		ASSERT_TRUE(session->Close(&error)) << error;
	} else {
		ASSERT_EQ(kill(child.pid, SIGTERM), 0);
	}
	ExpectNormalEnd();
}

const SessionRow kWays[] = {
	{fv::kXvfb, "EscapeTyped", fv::kTypeEscape},
	{fv::kXvfb, "CloseRequest", fv::kCloseRequest},
	{fv::kXvfb, "Sigterm"},
};
FV_INSTANTIATE_ROWS(SessionAndWay, EmulatedEnding, kWays, 0);

using EmulatedLoss = Emulated;

// The X server or sway killed under the drawing program, three times in a
// row: it says which and ends with status 1, leaving nothing behind.
TEST_P(EmulatedLoss, EndsWithAnErrorStatusAndLeavesNoProcess)
{
	constexpr int kRuns = 3;
	for (int run = 1; run <= kRuns && !HasFailure(); ++run) {
		SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(kRuns));
		if (run > 1) {
			ASSERT_NO_FATAL_FAILURE(Restart());
		}
		ASSERT_NO_FATAL_FAILURE(StartShowing(Options(), true));
		ASSERT_TRUE(WaitFrames(counter.Frames() + 3)) << "the program is not drawing";
		const bool wayland = session->WindowIsWayland();
		session->Kill();
		std::vector<std::string> said = {wayland ? expected::kCompositorLost : expected::kDisplayLost};
		if (wayland && sdl.Sdl3())
			said.push_back("ERROR: Wayland display connection closed by server (fatal)\n" +
			               expected::kCompositorLost);
		ASSERT_NO_FATAL_FAILURE(ExpectEndedOnLoss(&child, said, wayland ? "compositor" : "display"));
	}
}

const SessionRow kLost[] = {{fv::kXvfb}, {fv::kSway}};
FV_INSTANTIATE_ROWS(Session, EmulatedLoss, kLost, 0);

// SDL's video start-up failing, and the video mode refused (by the probe):
// the exact texts, status 1.
struct Failure : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
	std::vector<std::string> unsetenv;
	const char *driver; // that the program is left without, or null: the mode is refused
};

using EmulatedStartup = EmulatedTest<Failure>;

TEST_P(EmulatedStartup, WritesTheExactLines)
{
	const Failure &failure = GetParam();
	fv::ChildOptions options = OptionsWith(failure.unsetenv, failure.setenv);
	const std::string refusal = "mode refused by the probe";
	if (!failure.driver) {
		AddProbe(&options);
		options.setenv.push_back({"FV_PROBE_FAIL_MODE", refusal});
	}
	ASSERT_NO_FATAL_FAILURE(Start(options));
	ASSERT_TRUE(fv::WaitExit(&child, kWait)) << "stderr: " << child.err;
	EXPECT_EQ(fv::ExitCode(child), 1);
	if (!failure.driver) {
		EXPECT_EQ(child.out, expected::kBanner + expected::kInitOk);
		EXPECT_EQ(child.err, expected::kVideoModeFailed + refusal + "\n");
		return;
	}
	EXPECT_EQ(child.out, expected::kBanner);
	const std::string reason = sdl.Compat() ? std::string(failure.driver) + " not available" : "No available video device";
	EXPECT_EQ(child.err, expected::kInitFailed + reason + "\n");
}

const Failure kFailures[] = {
	{{fv::kXvfb, "X11WithoutDisplay"}, {{"SDL_VIDEODRIVER", "x11"}}, {"DISPLAY"}, "x11"},
	{{fv::kXvfb, "UnknownDriver"}, {{"SDL_VIDEODRIVER", "no-such-driver"}}, {}, "no-such-driver"},
	{{fv::kXvfb, "VideoModeRefused"}, {}, {}, nullptr},
};
FV_INSTANTIATE_ROWS(SessionAndCause, EmulatedStartup, kFailures, 0);

using UnderEmulation = Emulated;

// The probe, preloaded into the ARM program through qemu, sees the
// program's own calls and counts its frames. GL must stay unloaded through X
// on every SDL. The thread count and the memory, checked on the native
// program, are not checked here: under emulation the process is qemu's, with
// threads and memory of its own.
TEST_P(UnderEmulation, TheProbeSeesTheProgramsCallsAndNoGlIsLoaded)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options(), true));
	ASSERT_TRUE(WaitFrames(counter.Frames() + 3)) << "the probe counts no frames";
	for (const std::string &name : fv::GlLibraries(child.pid))
		ADD_FAILURE() << name << " is mapped";
	EscapeEndsNormally();
	std::vector<std::string> calls = Lines(ReadFile(Log()));
	ASSERT_GE(calls.size(), 2u);
	EXPECT_EQ(calls[0], "SDL_Init 0x20 -> 0");
	EXPECT_EQ(calls[1], "SDL_SetVideoMode 320 240 16 0x40000001 -> surface");
}

const SessionRow kProbed[] = {{fv::kXvfb}};
FV_INSTANTIATE_ROWS(Session, UnderEmulation, kProbed, 0);

} // namespace
