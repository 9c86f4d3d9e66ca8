// The program in Wayland sessions, each test with a headless compositor of
// its own: sway (wlroots), where the window is read back through the
// compositor and ended by a keyboard the compositor forwards, by the close
// request and by SIGTERM, and where the compositor dies under it; and weston
// offering Wayland and XWayland at once.
// GoogleTest first: X11's macros (None, Bool) break its headers.
#include "program.h"

#include <X11/Xatom.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

constexpr int kWait = 10000; // ms; only a bound on a hang, never a measurement
// One step of a 5- or 6-bit channel, as the 16-bit surface is widened.
constexpr int kTolerance = 8;
// SDL3 logs the loss itself before the program says it; SDL2 says nothing.
const std::string kSdl3SaysCompositorLost = "ERROR: Wayland display connection closed by server (fatal)\n";

std::string DescribeFill(const fv::Image &image)
{
	int x, y, w, h;
	if (image.pixels.empty())
		return "no capture";
	std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
	if (!fv::FindFill(image, fv::kGreen, kTolerance, &x, &y, &w, &h))
		return "no uniform fill-colour rectangle on the " + size + " output";
	return "a " + std::to_string(w) + "x" + std::to_string(h) + " fill-colour rectangle at " +
	       std::to_string(x) + "," + std::to_string(y) + " on the " + size + " output";
}

class WaylandTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FV_SELECT_SDL(sdl);
		prctl(PR_SET_CHILD_SUBREAPER, 1);
	}
	void TearDown() override
	{
		fv::Kill(&child);
		fv::StopCompositor(&compositor);
	}

	void Start()
	{
		fv::ChildOptions options = ProgramOptions(sdl);
		for (const auto &e : fv::WaylandEnvironment(compositor))
			options.setenv.push_back(e);
		if (compositor.x_display.empty())
			options.unsetenv.push_back("DISPLAY");
		options.unsetenv.push_back("SDL_VIDEODRIVER");
		// With no GPU, Mesa tries its hardware drivers first and writes each
		// failure on stderr; a machine without one renders in software anyway.
		options.setenv.push_back({"LIBGL_ALWAYS_SOFTWARE", "1"});
		std::string error;
		ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
	}
	void ExpectNormalEnd()
	{
		ASSERT_TRUE(fv::WaitExit(&child, kWait)) << "the program did not end; stderr: " << child.err;
		EXPECT_EQ(fv::ExitCode(child), 0);
		EXPECT_EQ(child.out, texts::kFullRun);
		EXPECT_EQ(child.err, texts::kClosing);
	}

	Sdl sdl;
	fv::Compositor compositor;
	fv::Child child;
};

// sway, with a keyboard of ours on its seat from before the program starts:
// the program sees one keyboard with one keymap for its whole run. The keymap
// names its layout, as a desktop's do: SDL2 takes a nameless one for a
// virtual keyboard's and, on Debian 12 and 13, crashes when a key of it is
// down as the window gets the focus.
class Sway : public WaylandTest {
protected:
	void SetUp() override
	{
		WaylandTest::SetUp();
		if (IsSkipped())
			return;
		if (!sdl.Compat())
			GTEST_SKIP() << "SDL 1.2.15 has X11 only (see WestonWithXwayland)";
		std::string error;
		ASSERT_TRUE(fv::StartSway(&compositor, &error)) << error;
		ASSERT_TRUE(keyboard.Open(compositor, "us", &error)) << error;
	}
	void StartShowing()
	{
		ASSERT_NO_FATAL_FAILURE(Start());
		fv::Image last;
		ASSERT_TRUE(fv::WaitForWaylandWindowShowing(compositor, &child, 320, 240, fv::kGreen, kTolerance, kWait, &last))
		    << "sway shows " << DescribeFill(last) << "; stderr: " << child.err;
	}

	fv::VirtualKeyboard keyboard;
};

TEST_F(Sway, ShowsTheWindowAt320x240InTheFillColour)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing());
	// Still so a little later: the first frame is not the last.
	fv::Pump(&child, 200);
	fv::Image image;
	std::string error;
	ASSERT_TRUE(fv::CaptureOutput(compositor, &image, &error)) << error;
	int x, y, w, h;
	ASSERT_TRUE(fv::FindFill(image, fv::kGreen, kTolerance, &x, &y, &w, &h)) << DescribeFill(image);
	EXPECT_EQ(w, 320);
	EXPECT_EQ(h, 240);
	ASSERT_FALSE(child.exited) << "stderr: " << child.err;
}

enum class Ending { Escape, CloseRequest, Sigterm };

std::string EndingName(const ::testing::TestParamInfo<Ending> &info)
{
	const char *names[] = {"Escape", "CloseRequest", "Sigterm"};
	return names[static_cast<int>(info.param)];
}

class SwayEnding : public Sway, public ::testing::WithParamInterface<Ending> {};

TEST_P(SwayEnding, EndsWithStatusZeroAndTheClosingLine)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing());
	switch (GetParam()) {
	case Ending::Escape:
		// sway sends the key to the focused window only.
		ASSERT_TRUE(fv::WaitForSwayFocus(compositor, child.pid, kWait));
		ASSERT_TRUE(keyboard.Key(KEY_ESC, true));
		ASSERT_TRUE(keyboard.Key(KEY_ESC, false));
		break;
	case Ending::CloseRequest: {
		// xdg_toplevel.close, as a user's "close window" binding sends it.
		std::string reply;
		ASSERT_TRUE(fv::SwayMsg(compositor, {"[pid=" + std::to_string(child.pid) + "]", "kill"}, &reply))
		    << reply;
		break;
	}
	case Ending::Sigterm:
		ASSERT_EQ(kill(child.pid, SIGTERM), 0);
		break;
	}
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(, SwayEnding, ::testing::Values(Ending::Escape, Ending::CloseRequest, Ending::Sigterm),
                         EndingName);

using CompositorLoss = Sway;

// The Wayland counterpart of the X server dying: the program must notice,
// say so and end, every time, leaving nothing running.
TEST_F(CompositorLoss, EndsWithAnErrorStatusAndLeavesNoProcess)
{
	constexpr int kRuns = 10;
	for (int run = 1; run <= kRuns && !HasFailure(); ++run) {
		SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(kRuns));
		if (run > 1) {
			fv::StopCompositor(&compositor);
			child = fv::Child();
			std::string error;
			ASSERT_TRUE(fv::StartSway(&compositor, &error)) << error;
		}
		ASSERT_NO_FATAL_FAILURE(StartShowing());
		const bool sdl3 = fv::Maps(child.pid, "libSDL3.so");
		fv::KillCompositor(&compositor);
		ASSERT_NO_FATAL_FAILURE(ExpectEndedOnLoss(
		    &child, (sdl3 ? kSdl3SaysCompositorLost : "") + texts::kCompositorLost, "compositor"));
	}
}

// A client window of the given size anywhere under root, mapped or not yet:
// weston's window manager puts each X window in a frame of its own.
Window FindClientWindow(Display *dpy, Window parent, int width, int height)
{
	Window root, up, *children = nullptr;
	unsigned count = 0;
	Window found = None;
	if (!XQueryTree(dpy, parent, &root, &up, &children, &count))
		return None;
	Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
	for (unsigned i = 0; i < count && found == None; ++i) {
		XWindowAttributes a;
		Atom type;
		int format;
		unsigned long items, left;
		unsigned char *data = nullptr;
		if (XGetWindowAttributes(dpy, children[i], &a) && a.width == width &&
		    a.height == height &&
		    XGetWindowProperty(dpy, children[i], protocols, 0, 8, False, XA_ATOM, &type, &format, &items, &left,
		                       &data) == Success &&
		    type == XA_ATOM)
			found = children[i];
		if (data)
			XFree(data);
		if (found == None)
			found = FindClientWindow(dpy, children[i], width, height);
	}
	if (children)
		XFree(children);
	return found;
}

// weston offering both: SDL 1.2.15 (X11 only) goes through XWayland, and so
// does any SDL that prefers X11; SDL3 takes Wayland. Whichever it is, the
// program starts and ends as anywhere else.
class WestonWithXwayland : public WaylandTest, public ::testing::WithParamInterface<Ending> {
protected:
	void SetUp() override
	{
		WaylandTest::SetUp();
		if (IsSkipped())
			return;
		std::string error;
		ASSERT_TRUE(fv::StartWeston(&compositor, true, &error)) << error;
	}
	void TearDown() override
	{
		if (dpy)
			XCloseDisplay(dpy);
		WaylandTest::TearDown();
	}
	Display *dpy = nullptr;
};

TEST_P(WestonWithXwayland, StartsAndEndsNormally)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	ASSERT_TRUE(fv::WaitForOutput(&child, texts::kFullRun, kWait)) << "stderr: " << child.err;
	// By the main loop the window exists, on one side or the other. Libraries
	// load libwayland-client and libX11 alike, so the X window tells.
	dpy = fv::Connect(compositor.x_display);
	ASSERT_NE(dpy, nullptr) << "cannot connect to XWayland at " << compositor.x_display;
	Window window = FindClientWindow(dpy, DefaultRootWindow(dpy), 320, 240);
	RecordProperty("video", window != None ? "x11" : "wayland");
	if (!sdl.Compat()) {
		EXPECT_NE(window, None) << "SDL 1.2.15 has no 320x240 window on XWayland";
	}

	if (GetParam() == Ending::CloseRequest) {
		if (window == None)
			GTEST_SKIP() << "the window is a Wayland one, and weston sends no close request on command";
		fv::SendClose(dpy, window);
	} else {
		ASSERT_EQ(kill(child.pid, SIGTERM), 0);
	}
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(, WestonWithXwayland, ::testing::Values(Ending::CloseRequest, Ending::Sigterm),
                         EndingName);

} // namespace
