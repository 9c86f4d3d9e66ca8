// The program's window and its pixels, in each session that can read them
// back, and its lines written while the window is open.
#include "expected.h"
#include "session_test.h"

namespace {

struct Shown : SessionRow {
	int depth; // of the X server; 0 on a compositor
};

using ProgramWindow = SessionTest<Shown>;

TEST_P(ProgramWindow, ShowsTheFillColourWhileTheLinesAreWrittenThenEndsOnEscape)
{
	ASSERT_NO_FATAL_FAILURE(Start(Options()));
	// Each line reaches the pipe as it is written, while the window is open.
	ASSERT_TRUE(fv::WaitForOutput(&child, expected::kLoopStart, WindowMs())) << child.out;
	EXPECT_EQ(child.out, expected::kFullRun);
	ASSERT_NO_FATAL_FAILURE(WaitForWindow());
	ASSERT_FALSE(child.exited);

	fv::Image image;
	ASSERT_NO_FATAL_FAILURE(CaptureShowing(&image));
	if (GetParam().depth) {
		EXPECT_EQ(image.depth, GetParam().depth);
	}
	// The run is against the implementation it is meant for.
	EXPECT_TRUE(fv::Maps(child.pid, sdl.library)) << sdl.library;

	// Frames keep coming: still the same a while later.
	fv::Pump(&child, 200);
	ASSERT_NO_FATAL_FAILURE(CaptureShowing(&image));
	EXPECT_EQ(OwnStderr(), "");
	ASSERT_FALSE(child.exited) << "stderr: " << child.err;

	EscapeEndsNormally();
}

// Desktops run X at 24 bits: the 16-bit surface is converted on its way to
// the screen, and must still be one colour, the dark green. Under a runner,
// an X server at each depth and one compositor.
const Shown kShown[] = {
	Emulated(Shown{{fv::kXvfb}, 16}), Emulated(Shown{{fv::kXvfb24}, 24}), Emulated(Shown{{fv::kSway}, 0}),
	{{fv::kKwin}, 0},  {{fv::kKwinXwayland}, 0}, {{fv::kMutter}, 0}, {{fv::kMutterXwayland}, 0},
};
FV_INSTANTIATE_ROWS(Session, ProgramWindow, kShown, fv::kReadPixels | fv::kTypeEscape);

using ScaledWindow = SessionTest<SessionRow>;

// Frames the program draws after its window was first seen whole: SDL learns
// the output's scale from the compositor after its first frames, and a window
// that then took its size in pixels would show at half its size.
constexpr uint64_t kLaterFrames = 30;

// At scale 2 the window keeps its size in the desktop's units as it draws,
// on GNOME and Plasma with XWayland as without: 640x480 pixels of the fill
// colour, with no edge of another, where it was first seen. The session
// waits for it at that size; this is what it shows once the program has
// drawn on. On a failure the screen is kept as a PNG in the test's folder.
TEST_P(ScaledWindow, KeepsItsSizeInTheDesktopsUnitsAsItDraws)
{
	ASSERT_NO_FATAL_FAILURE(StartShowingWithProbe(Options()));
	fv::Image first, later;
	std::string error;
	ASSERT_TRUE(session->Capture(&first, &error)) << error;
	int x, y, w, h;
	ASSERT_TRUE(fv::FindFill(first, &x, &y, &w, &h)) << fv::DescribeFill(first);
	const uint64_t seen = counter.Frames();
	ASSERT_TRUE(WaitFrames(seen + kLaterFrames)) << counter.Frames() - seen << " frames after the window showed";
	ASSERT_TRUE(session->Capture(&later, &error)) << error;
	int later_x = -1, later_y = -1, later_w = 0, later_h = 0;
	bool found = fv::FindFill(later, &later_x, &later_y, &later_w, &later_h);
	if (!found || later_w != 2 * expected::kWidth || later_h != 2 * expected::kHeight || later_x != x ||
	    later_y != y) {
		std::string png = session->Name() + "-scaled-window.png", png_error;
		fv::WritePng(later, png, &png_error);
		ADD_FAILURE() << "first seen at " << x << "," << y << ", " << kLaterFrames << " frames later the screen shows "
		              << fv::DescribeFill(later) << "; see " << png << " " << png_error;
	}
	EscapeEndsNormally();
}

const SessionRow kScaled[] = {
	{fv::kMutterScale2}, {fv::kKwinScale2}, {fv::kMutterXwaylandScale2}, {fv::kKwinXwaylandScale2}};
FV_INSTANTIATE_ROWS(Session, ScaledWindow, kScaled, fv::kReadPixels | fv::kTypeEscape);

using WindowName = SessionTest<SessionRow>;

// The desktop matches the window to fenetre-verte.desktop by this name.
TEST_P(WindowName, IsTheDesktopEntrys)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	std::string name, error;
	ASSERT_TRUE(session->WindowName(&name, &error)) << error;
	EXPECT_EQ(name, "fenetre-verte");
	EscapeEndsNormally();
}

const SessionRow kNamed[] = {{fv::kXvfb}, {fv::kKwin}, {fv::kKwinXwayland}, {fv::kMutterXwayland}};
FV_INSTANTIATE_ROWS(Session, WindowName, kNamed, fv::kWindowName | fv::kTypeEscape);

// On a console the program has the screen to itself, read whole: SDL
// 1.2.15's fbcon puts the 320x240 window at the top left of the
// framebuffer's mode, black around it, with SDL's own pointer drawn into its
// corner; sdl12-compat sets a mode of its own and scales the window to fill
// it.
void ExpectConsoleScreen(const Sdl &sdl, const fv::Image &screen, const std::string &evidence)
{
	int x, y, w, h;
	if (sdl.Compat()) {
		EXPECT_TRUE(fv::FindFill(screen, &x, &y, &w, &h)) << fv::DescribeFill(screen);
		EXPECT_EQ(w, screen.width) << fv::DescribeFill(screen);
		EXPECT_EQ(h, screen.height) << fv::DescribeFill(screen);
		EXPECT_EQ(w * expected::kHeight, h * expected::kWidth) << "the window's own shape, scaled";
		EXPECT_EQ(w % expected::kWidth, 0) << "a whole scale";
		EXPECT_TRUE(fv::Uniform(screen, screen.pixels[0]));
	} else {
		// The pointer's 16x16 at the window's corner, where SDL puts it.
		const int pointer = 16;
		long off = 0, outside = 0;
		for (int row = 0; row < screen.height; ++row)
			for (int col = 0; col < screen.width; ++col) {
				bool fill = fv::IsFill(screen, screen.pixels[static_cast<size_t>(row) * screen.width + col]);
				bool in = col < expected::kWidth && row < expected::kHeight;
				if (in && !fill && (col >= pointer || row >= pointer))
					++off;
				if (!in && fill)
					++outside;
			}
		EXPECT_EQ(off, 0) << "pixels of another colour in the window, past its pointer";
		EXPECT_EQ(outside, 0) << "fill-colour pixels outside the 320x240 window at the top left";
	}
	if (::testing::Test::HasFailure()) {
		std::string error;
		ASSERT_TRUE(fv::WritePng(screen, evidence, &error)) << error;
		ADD_FAILURE() << "the screen: " << evidence;
	}
}

using ConsoleWindow = SessionTest<SessionRow>;

TEST_P(ConsoleWindow, ShowsTheFillColourWhileTheLinesAreWrittenThenEndsOnEscape)
{
	ASSERT_NO_FATAL_FAILURE(Start(Options()));
	ASSERT_TRUE(fv::WaitForOutput(&child, expected::kLoopStart, WindowMs())) << child.out << child.err;
	EXPECT_EQ(child.out, expected::kFullRun);
	ASSERT_NO_FATAL_FAILURE(WaitForWindow());
	ASSERT_FALSE(child.exited);

	const std::string evidence = std::string(fv::NameOf(GetParam().session)) + "-" + sdl.kind + "-screen.png";
	fv::Image screen;
	std::string error;
	ASSERT_TRUE(session->Capture(&screen, &error)) << error;
	ASSERT_NO_FATAL_FAILURE(ExpectConsoleScreen(sdl, screen, evidence));
	// The guest's program runs against the implementation it is meant for.
	EXPECT_NE(session->ProgramMaps(child).find(sdl.library), std::string::npos) << sdl.library;

	fv::Pump(&child, 200);
	ASSERT_TRUE(session->Capture(&screen, &error)) << error;
	ASSERT_NO_FATAL_FAILURE(ExpectConsoleScreen(sdl, screen, evidence));
	EXPECT_EQ(OwnStderr(), "");
	ASSERT_FALSE(child.exited) << "stderr: " << child.err;

	EscapeEndsNormally();
}

const SessionRow kConsoles[] = {{fv::kConsole}, {fv::kConsoleBochs}, Emulated(SessionRow{fv::kConsoleArm64})};
FV_INSTANTIATE_ROWS(Session, ConsoleWindow, kConsoles, fv::kReadPixels | fv::kTypeEscape);

} // namespace
