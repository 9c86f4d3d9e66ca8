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
	EXPECT_EQ(child.err, "");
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

} // namespace
