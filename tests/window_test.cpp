// The program run whole against a real X server: what it shows, what it
// writes, and how it ends.
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "program.h"

namespace {

constexpr int kWait = 10000; // ms; only a bound on a hang, never a measurement

class WindowTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FV_SELECT_SDL(sdl);
		std::string error;
		ASSERT_TRUE(fv::StartXvfb(&server, 16, &error)) << error;
		dpy = fv::Connect(server.display);
		ASSERT_NE(dpy, nullptr);
	}
	void TearDown() override
	{
		fv::Kill(&child);
		if (dpy)
			XCloseDisplay(dpy);
		fv::StopXvfb(&server);
	}

	fv::ChildOptions Options()
	{
		fv::ChildOptions options = ProgramOptions(sdl);
		options.setenv.push_back({"DISPLAY", server.display});
		options.unsetenv.push_back("SDL_VIDEODRIVER");
		return options;
	}
	// Options() with the variables named left out of the environment, but
	// for those the case sets.
	fv::ChildOptions OptionsWith(std::vector<std::string> unset,
	                             const std::vector<std::pair<std::string, std::string>> &set)
	{
		fv::ChildOptions options = Options();
		for (const auto &e : set)
			unset.erase(std::remove(unset.begin(), unset.end(), e.first), unset.end());
		options.unsetenv.insert(options.unsetenv.end(), unset.begin(), unset.end());
		options.setenv.insert(options.setenv.end(), set.begin(), set.end());
		return options;
	}
	void Start(const fv::ChildOptions &options)
	{
		std::string error;
		ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
	}
	// Waits for the window and its first green frame.
	void WaitForWindow()
	{
		window = fv::WaitForWindowShowing(dpy, 320, 240, fv::kGreen565, kWait);
		ASSERT_NE(window, None) << "no 320x240 window showed the fill colour; stderr: " << child.err;
	}
	void PressEscape()
	{
		fv::TypeKey(dpy, window, XK_Escape, true);
		fv::TypeKey(dpy, window, XK_Escape, false);
	}
	// Waits for the exit and checks the outputs of a normal run.
	void ExpectNormalEnd()
	{
		ASSERT_TRUE(fv::WaitExit(&child, kWait)) << "the program did not end";
		EXPECT_EQ(fv::ExitCode(child), 0);
		EXPECT_EQ(child.out, texts::kFullRun);
		EXPECT_EQ(child.err, texts::kClosing);
	}

	Sdl sdl;
	fv::XServer server;
	Display *dpy = nullptr;
	fv::Child child;
	Window window = None;
};

TEST_F(WindowTest, NormalRunShowsTheGreenWindowAndEndsOnEscape)
{
	Start(Options());
	// Each line reaches the pipe as it is written, while the window is open.
	ASSERT_TRUE(fv::WaitForOutput(&child, texts::kLoopStart, kWait)) << child.out;
	EXPECT_EQ(child.out, texts::kFullRun);
	WaitForWindow();
	ASSERT_FALSE(child.exited);

	fv::Image image;
	ASSERT_TRUE(fv::Capture(dpy, window, &image));
	EXPECT_EQ(image.width, 320);
	EXPECT_EQ(image.height, 240);
	EXPECT_EQ(image.depth, 16);
	EXPECT_TRUE(fv::Uniform(image, fv::kGreen565));
	// The run is against the implementation it is meant for.
	EXPECT_TRUE(fv::Maps(child.pid, sdl.library)) << sdl.library;

	// Frames keep coming: still the same colour a while later.
	fv::Pump(&child, 200);
	ASSERT_TRUE(fv::Capture(dpy, window, &image));
	EXPECT_TRUE(fv::Uniform(image, fv::kGreen565));
	EXPECT_EQ(child.err, "");

	PressEscape();
	ExpectNormalEnd();
}

// The fill colour as a display of another depth shows it: each channel as the
// 5- or 6-bit value of the 16-bit surface, widened again.
bool NearGreen(const fv::Image &image, unsigned long pixel, std::string *rgb)
{
	int r = fv::Channel(pixel, image.red_mask), g = fv::Channel(pixel, image.green_mask),
	    b = fv::Channel(pixel, image.blue_mask);
	*rgb = std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b);
	return abs(r - 60) <= 8 && abs(g - 120) <= 4 && abs(b - 20) <= 8;
}

// Desktops run at 24 bits: the 16-bit surface is converted on its way to the
// screen, and must still be one colour, the dark green.
TEST_F(WindowTest, ShowsTheSameGreenOnA24BitDisplay)
{
	XCloseDisplay(dpy);
	fv::StopXvfb(&server);
	std::string error;
	ASSERT_TRUE(fv::StartXvfb(&server, 24, &error)) << error;
	dpy = fv::Connect(server.display);
	ASSERT_NE(dpy, nullptr);
	Start(Options());
	window = fv::FindWindow(dpy, 320, 240, kWait);
	ASSERT_NE(window, None) << "no 320x240 window; stderr: " << child.err;

	// The first frames may still be the window's background.
	fv::Image image;
	std::string rgb;
	double deadline = fv::NowMs() + kWait;
	bool green = false;
	while (!green && fv::NowMs() < deadline) {
		fv::Pump(&child, 5);
		green = fv::Capture(dpy, window, &image) && !image.pixels.empty() &&
		        fv::Uniform(image, image.pixels[0]) && NearGreen(image, image.pixels[0], &rgb);
	}
	ASSERT_TRUE(green) << "last capture: " << (image.pixels.empty() ? "none" : rgb);
	EXPECT_EQ(image.depth, 24);
	EXPECT_EQ(image.width * image.height, 320 * 240);
	fv::Pump(&child, 200);
	ASSERT_TRUE(fv::Capture(dpy, window, &image));
	EXPECT_TRUE(fv::Uniform(image, image.pixels[0]));
	EXPECT_TRUE(NearGreen(image, image.pixels[0], &rgb)) << rgb;

	PressEscape();
	ExpectNormalEnd();
}

// Threads of a running process.
int Threads(pid_t pid)
{
	std::error_code ec;
	auto dir = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
	return ec ? -1 : (int)std::distance(dir, std::filesystem::directory_iterator());
}

// Through X, sdl12-compat presents through SDL2 or SDL3: the program asks for
// their software path, which loads no GL and starts no thread, unless the
// user's environment asks otherwise. SDL 1.2.15 never uses GL for this window.
enum class Gl { kNever, kUnderCompat, kUnderSdl3 };

struct Presentation {
	const char *name;
	std::vector<std::pair<std::string, std::string>> setenv;
	Gl gl;
};

const Presentation kPresentations[] = {
	{"ProgramDefault", {}, Gl::kNever},
	{"UserChoosesOpenGL", {{"SDL_RENDER_DRIVER", "opengl"}}, Gl::kUnderCompat},
	// sdl12-compat opens its window for OpenGL on SDL3 when it can load GL.
	{"UserNamesTheGlLibrary", {{"SDL_OPENGL_LIBRARY", "libGL.so.1"}}, Gl::kUnderSdl3},
};

class PresentationTest : public WindowTest, public ::testing::WithParamInterface<Presentation> {};

TEST_P(PresentationTest, LoadsGlOnlyWhenTheUserAsks)
{
	Start(OptionsWith({"SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION", "SDL_OPENGL_LIBRARY"},
	                  GetParam().setenv));
	WaitForWindow();
	fv::Pump(&child, 200);
	bool sdl3 = fv::Maps(child.pid, "libSDL3");
	bool want = sdl.Compat() && (GetParam().gl == Gl::kUnderCompat || (GetParam().gl == Gl::kUnderSdl3 && sdl3));
	if (want) {
		EXPECT_TRUE(fv::Maps(child.pid, "libGL")) << "the user's setting was not used";
	} else {
		for (const char *gl : {"libGL", "libEGL", "libLLVM", "_dri.so", "libgallium"})
			EXPECT_FALSE(fv::Maps(child.pid, gl)) << gl << " is mapped";
		EXPECT_EQ(Threads(child.pid), 1);
		EXPECT_LE(fv::PeakRssKb(child.pid), 15 * 1000 * 1000 / 1024) << "KiB at peak, over 15 MB";
	}
	PressEscape();
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Renderer, PresentationTest, ::testing::ValuesIn(kPresentations),
                         [](const auto &info) { return std::string(info.param.name); });

struct Ending {
	const char *name;
	void (*end)(Display *, Window, pid_t);
};

const Ending kEndings[] = {
	{"EscapeTyped", [](Display *d, Window w, pid_t) {
		 fv::TypeKey(d, w, XK_Escape, true);
		 fv::TypeKey(d, w, XK_Escape, false);
	 }},
	{"EscapeSentToWindow", [](Display *d, Window w, pid_t) {
		 fv::SendKey(d, w, XK_Escape, true);
		 fv::SendKey(d, w, XK_Escape, false);
	 }},
	{"EscapeHeldDown", [](Display *d, Window w, pid_t) { fv::TypeKey(d, w, XK_Escape, true); }},
	{"CloseRequest", [](Display *d, Window w, pid_t) { fv::SendClose(d, w); }},
	{"Sigterm", [](Display *, Window, pid_t pid) { kill(pid, SIGTERM); }},
};

class EndingTest : public WindowTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsNormally)
{
	Start(Options());
	WaitForWindow();
	GetParam().end(dpy, window, child.pid);
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTest, ::testing::ValuesIn(kEndings),
                         [](const auto &info) { return std::string(info.param.name); });

// Standard error holds the program's lines only, whether or not the session
// has a runtime directory in which to look for a Wayland compositor (root,
// sudo and cron have none, or a wrong one).
struct Session {
	const char *name;
	std::vector<std::pair<std::string, std::string>> setenv;
};

const Session kSessions[] = {
	{"NoRuntimeDirectory", {}},
	{"RelativeRuntimeDirectory", {{"XDG_RUNTIME_DIR", "run"}}},
};

class SessionTest : public WindowTest, public ::testing::WithParamInterface<Session> {};

TEST_P(SessionTest, StandardErrorHoldsOnlyTheClosingLine)
{
	Start(OptionsWith({"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEO_DRIVER"},
	                  GetParam().setenv));
	WaitForWindow();
	fv::Pump(&child, 100);
	EXPECT_EQ(child.err, "");
	PressEscape();
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SessionTest, ::testing::ValuesIn(kSessions),
                         [](const auto &info) { return std::string(info.param.name); });

// SDL3's own driver setting, named by the user, is used as it stands, even
// where the program would send SDL3 straight to X. SDL2 and SDL 1.2.15 do not
// read it and show the window.
TEST_F(WindowTest, UsersSdl3DriverWins)
{
	fv::ChildOptions options = Options();
	options.setenv.push_back({"SDL_VIDEO_DRIVER", "no-such-driver"});
	for (const char *v : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
		options.unsetenv.push_back(v);
	Start(options);
	Window shown = None;
	double deadline = fv::NowMs() + kWait;
	while (shown == None && !child.exited && fv::NowMs() < deadline) {
		fv::Pump(&child, 10);
		shown = fv::FindWindow(dpy, 320, 240, 0);
	}
	if (shown != None) {
		EXPECT_FALSE(fv::Maps(child.pid, "libSDL3")) << "SDL3 ignored the user's driver";
		window = fv::WaitForWindowShowing(dpy, 320, 240, fv::kGreen565, kWait);
		PressEscape();
		ExpectNormalEnd();
		return;
	}
	ASSERT_TRUE(fv::WaitExit(&child, kWait));
	EXPECT_EQ(fv::ExitCode(child), 1);
	EXPECT_EQ(child.err, texts::kF1 + "no-such-driver not available\n");
}

// Input that must change nothing. Each is followed by a harmless key that the
// probe sees consumed; X delivers in order, so by then the input was read too.
struct Input {
	const char *name;
	void (*send)(Display *, Window);
};

const Input kInputs[] = {
	{"OtherKeys", [](Display *d, Window w) {
		 for (KeySym k : {XK_a, XK_space, XK_Return, XK_q, XK_F1, XK_Shift_L, XK_Control_L}) {
			 fv::TypeKey(d, w, k, true);
			 fv::TypeKey(d, w, k, false);
		 }
	 }},
	{"EscapeReleaseAlone", [](Display *d, Window w) { fv::SendKey(d, w, XK_Escape, false); }},
	{"Mouse", [](Display *d, Window w) {
		 fv::MovePointer(d, w, 10, 10);
		 fv::MovePointer(d, w, 300, 200);
		 for (unsigned b : {1u, 2u, 3u, 4u, 5u}) {
			 fv::PressButton(d, b, true);
			 fv::PressButton(d, b, false);
		 }
		 fv::MovePointer(d, w, 160, 120);
	 }},
};

class InputTest : public WindowTest, public ::testing::WithParamInterface<Input> {};

int CountLines(const std::string &text, const std::string &line)
{
	int n = 0;
	for (const auto &l : Lines(text))
		n += l == line;
	return n;
}

TEST_P(InputTest, ChangesNothing)
{
	TempDir dir;
	std::string log = dir.path + "/calls.log";
	fv::ChildOptions options = Options();
	options.setenv.push_back({"LD_PRELOAD", FV_PROBE});
	options.setenv.push_back({"FV_PROBE_LOG", log});
	Start(options);
	WaitForWindow();

	GetParam().send(dpy, window);
	fv::TypeKey(dpy, window, XK_z, true);
	const std::string z = "SDL_PollEvent -> 1 type 2 sym " + std::to_string(XK_z);
	double deadline = fv::NowMs() + kWait;
	while (ReadFile(log).find(z) == std::string::npos && fv::NowMs() < deadline)
		fv::Pump(&child, 10);
	std::string calls = ReadFile(log);
	size_t seen = calls.find(z);
	ASSERT_NE(seen, std::string::npos) << "the sentinel key never arrived";
	// Two more whole frames after it, and the program is still running.
	int flips = CountLines(calls.substr(seen), "SDL_Flip screen");
	while (flips < 3 && fv::NowMs() < deadline) {
		fv::Pump(&child, 10);
		flips = CountLines(ReadFile(log).substr(seen), "SDL_Flip screen");
	}
	EXPECT_GE(flips, 3);
	EXPECT_FALSE(child.exited);
	EXPECT_TRUE(fv::WaitForUniform(dpy, window, fv::kGreen565, kWait));

	PressEscape();
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputTest, ::testing::ValuesIn(kInputs),
                         [](const auto &info) { return std::string(info.param.name); });

struct Arguments {
	const char *name;
	std::vector<std::string> args;
};

class ArgumentsTest : public WindowTest, public ::testing::WithParamInterface<Arguments> {};

TEST_P(ArgumentsTest, ChangeNothing)
{
	fv::ChildOptions options = Options();
	for (const auto &a : GetParam().args)
		options.argv.push_back(a);
	Start(options);
	WaitForWindow();
	PressEscape();
	ExpectNormalEnd();
}

std::vector<std::string> ManyArguments()
{
	std::vector<std::string> args;
	for (int i = 0; i < 2000; ++i)
		args.push_back("-arg" + std::to_string(i));
	return args;
}

INSTANTIATE_TEST_SUITE_P(Odd, ArgumentsTest,
                         ::testing::Values(Arguments{"Help", {"--help"}},
                                           Arguments{"Options", {"-fullscreen", "--version", "-h"}},
                                           Arguments{"EmptyAndFormats", {"", " ", "%s%n%s%n", "\xE9\xFF"}},
                                           Arguments{"Huge", {std::string(100000, 'x')}},
                                           Arguments{"Thousands", ManyArguments()}),
                         [](const auto &info) { return std::string(info.param.name); });

// Failures of SDL's video start-up: only the banner on stdout, the reason on
// stderr, status 1, and no closing line.
struct StartFailure {
	const char *name;
	std::vector<std::pair<std::string, std::string>> setenv;
	std::vector<std::string> unsetenv;
};

const StartFailure kStartFailures[] = {
	{"X11WithoutDisplay", {{"SDL_VIDEODRIVER", "x11"}}, {"DISPLAY"}},
	{"UnknownDriver", {{"SDL_VIDEODRIVER", "no-such-driver"}}, {}},
};

class StartFailureTest : public WindowTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, ReportsSdlReason)
{
	// Not Options(): the display and driver are the case's own.
	fv::ChildOptions options = ProgramOptions(sdl);
	for (const auto &e : GetParam().setenv)
		options.setenv.push_back(e);
	for (const auto &u : GetParam().unsetenv)
		options.unsetenv.push_back(u);
	Start(options);
	ASSERT_TRUE(fv::WaitExit(&child, kWait));
	EXPECT_EQ(fv::ExitCode(child), 1);
	EXPECT_EQ(child.out, texts::kBanner);
	ASSERT_GT(child.err.size(), texts::kF1.size() + 1) << child.err;
	EXPECT_EQ(child.err.substr(0, texts::kF1.size()), texts::kF1);
	EXPECT_EQ(child.err.back(), '\n');
	EXPECT_EQ(child.err.find('\n'), child.err.size() - 1) << "one line only";
	EXPECT_EQ(child.err.find(texts::kClosing), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Video, StartFailureTest, ::testing::ValuesIn(kStartFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, RunsOnWhenTheReaderOfStdoutIsGone)
{
	fv::ChildOptions options = Options();
	options.stdout_reader_gone = true;
	Start(options);
	WaitForWindow();
	PressEscape();
	ASSERT_TRUE(fv::WaitExit(&child, kWait));
	EXPECT_EQ(fv::ExitCode(child), 0);
	EXPECT_EQ(child.err, texts::kClosing);
}

TEST_F(WindowTest, WritesNoFileOfItsOwn)
{
	TempDir dir;
	fv::ChildOptions options = Options();
	options.cwd = dir.path;
	Start(options);
	WaitForWindow();
	PressEscape();
	ExpectNormalEnd();
	EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

} // namespace
