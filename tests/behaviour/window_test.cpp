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
// the screen, and must still be one colour, the dark green.
const Shown kShown[] = {
	{{fv::kXvfb}, 16}, {{fv::kXvfb24}, 24},       {{fv::kSway}, 0},
	{{fv::kKwin}, 0},  {{fv::kKwinXwayland}, 0}, {{fv::kMutter}, 0}, {{fv::kMutterXwayland}, 0},
};
FV_INSTANTIATE_ROWS(Session, ProgramWindow, kShown, fv::kReadPixels | fv::kTypeEscape);

using ScaledWindow = SessionTest<SessionRow>;

// At scale 2 the window keeps its size in the desktop's units: 640x480
// pixels of the fill colour, with no edge of another.
TEST_P(ScaledWindow, KeepsItsSizeInTheDesktopsUnits)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	fv::Image image;
	std::string error;
	ASSERT_TRUE(session->Capture(&image, &error)) << error;
	int x, y, w, h;
	ASSERT_TRUE(fv::FindFill(image, &x, &y, &w, &h)) << fv::DescribeFill(image);
	EXPECT_EQ(w, 640);
	EXPECT_EQ(h, 480);
	EscapeEndsNormally();
}

const SessionRow kScaled[] = {{fv::kMutterScale2}, {fv::kKwinScale2}};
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
