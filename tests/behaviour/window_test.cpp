// The program's window and its pixels, in each session that can read them
// back, and its lines written while the window is open.
#include "expected.h"
#include "session_test.h"

namespace {

struct Shown {
	const char *session;
	const char *name;
	int depth; // of the X server; 0 on a compositor
};

using ProgramWindow = SessionTest<Shown>;

// Checks a capture: a 320x240 rectangle of the fill colour and no more of it,
// one colour throughout; on a 16-bit X server, the window itself, every pixel
// RGB565 0x3BC2.
void ExpectShowing(const fv::Session &session, const fv::Image &image)
{
	int x, y, w, h;
	ASSERT_TRUE(fv::FindFill(image, &x, &y, &w, &h)) << fv::DescribeFill(image);
	EXPECT_EQ(w, 320);
	EXPECT_EQ(h, 240);
	unsigned long first = image.pixels[static_cast<size_t>(y) * image.width + x];
	if (session.WindowIsWayland())
		return;
	// On X the capture is the window: all of it, one pixel value.
	EXPECT_EQ(image.width * image.height, 320 * 240);
	EXPECT_TRUE(fv::Uniform(image, first));
	if (image.depth == 16) {
		EXPECT_EQ(first, expected::kFill565);
	}
}

TEST_P(ProgramWindow, ShowsTheFillColourWhileTheLinesAreWrittenThenEndsOnEscape)
{
	FV_REQUIRE(fv::Can::kReadPixels);
	ASSERT_NO_FATAL_FAILURE(Start(Options()));
	// Each line reaches the pipe as it is written, while the window is open.
	ASSERT_TRUE(fv::WaitForOutput(&child, texts::kLoopStart, kWait)) << child.out;
	EXPECT_EQ(child.out, texts::kFullRun);
	ASSERT_NO_FATAL_FAILURE(WaitForWindow());
	ASSERT_FALSE(child.exited);

	fv::Image image;
	std::string error;
	ASSERT_TRUE(session->Capture(&image, &error)) << error;
	ASSERT_NO_FATAL_FAILURE(ExpectShowing(*session, image));
	if (GetParam().depth) {
		EXPECT_EQ(image.depth, GetParam().depth);
	}
	// The run is against the implementation it is meant for.
	EXPECT_TRUE(fv::Maps(child.pid, sdl.library)) << sdl.library;

	// Frames keep coming: still the same a while later.
	fv::Pump(&child, 200);
	ASSERT_TRUE(session->Capture(&image, &error)) << error;
	ASSERT_NO_FATAL_FAILURE(ExpectShowing(*session, image));
	EXPECT_EQ(child.err, "");
	ASSERT_FALSE(child.exited) << "stderr: " << child.err;

	EscapeEndsNormally();
}

// Desktops run X at 24 bits: the 16-bit surface is converted on its way to
// the screen, and must still be one colour, the dark green.
INSTANTIATE_TEST_SUITE_P(Session, ProgramWindow,
                         ::testing::Values(Shown{"Xvfb", "", 16}, Shown{"Xvfb24", "", 24}, Shown{"Sway", "", 0},
                                           Shown{"WestonXwayland", "", 0}, Shown{"Kwin", "", 0},
                                           Shown{"KwinXwayland", "", 0}, Shown{"Mutter", "", 0},
                                           Shown{"MutterXwayland", "", 0}),
                         RowName<Shown>);

using ScaledWindow = SessionTest<In>;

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

INSTANTIATE_TEST_SUITE_P(Session, ScaledWindow, ::testing::Values(In{"MutterScale2"}, In{"KwinScale2"}),
                         RowName<In>);

using WindowName = SessionTest<In>;

// The desktop matches the window to fenetre-verte.desktop by this name.
TEST_P(WindowName, IsTheDesktopEntrys)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	std::string cannot = session->CannotName();
	if (!cannot.empty())
		GTEST_SKIP() << cannot;
	std::string name, error;
	ASSERT_TRUE(session->WindowName(&name, &error)) << error;
	EXPECT_EQ(name, "fenetre-verte");
	EscapeEndsNormally();
}

INSTANTIATE_TEST_SUITE_P(Session, WindowName,
                         ::testing::Values(In{"Xvfb"}, In{"Kwin"}, In{"KwinXwayland"}, In{"Mutter"},
                                           In{"MutterXwayland"}),
                         RowName<In>);

} // namespace
