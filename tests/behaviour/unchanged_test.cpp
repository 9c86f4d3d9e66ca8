// What must change nothing: input other than Escape, odd arguments, a session
// with no runtime directory, a stdout nobody reads, a standard stream closed;
// and the program writes no file of its own.
#include <X11/keysym.h>

#include <filesystem>

#include "expected.h"
#include "session_test.h"

namespace {

int CountLines(const std::string &text, const std::string &line)
{
	int n = 0;
	for (const auto &l : Lines(text))
		n += l == line;
	return n;
}

// Input through X's own requests. Each is followed by a harmless key that the
// probe sees consumed; X delivers in order, so by then the input was read too.
struct Input : SessionRow {
	void (*send)(Display *, Window);
};

const Input kInputs[] = {
	{{fv::kXvfb, "OtherKeys"}, [](Display *d, Window w) {
		 for (KeySym k : {XK_a, XK_space, XK_Return, XK_q, XK_F1, XK_Shift_L, XK_Control_L}) {
			 fv::TypeKey(d, w, k, true);
			 fv::TypeKey(d, w, k, false);
		 }
	 }},
	{{fv::kXvfb, "EscapeReleaseAlone"}, [](Display *d, Window w) { fv::SendKey(d, w, XK_Escape, false); }},
	{{fv::kXvfb, "Mouse"}, [](Display *d, Window w) {
		 fv::MovePointer(d, w, 10, 10);
		 fv::MovePointer(d, w, 300, 200);
		 for (unsigned b : {1u, 2u, 3u, 4u, 5u}) {
			 fv::PressButton(d, b, true);
			 fv::PressButton(d, b, false);
		 }
		 fv::MovePointer(d, w, 160, 120);
	 }},
};

using InputChangesNothing = SessionTest<Input>;

TEST_P(InputChangesNothing, TheProgramDrawsOnAndEndsOnEscape)
{
	ASSERT_NO_FATAL_FAILURE(StartShowingWithProbe(Options()));
	Display *dpy = session->XDisplay();
	Window window = session->XWindow();

	GetParam().send(dpy, window);
	fv::TypeKey(dpy, window, XK_z, true);
	const std::string z = "SDL_PollEvent -> 1 type 2 sym " + std::to_string(XK_z);
	double deadline = fv::NowMs() + Bound(kWait);
	while (ReadFile(Log()).find(z) == std::string::npos && fv::NowMs() < deadline)
		fv::Pump(&child, 10);
	std::string calls = ReadFile(Log());
	size_t seen = calls.find(z);
	ASSERT_NE(seen, std::string::npos) << "the sentinel key never arrived";
	// Two more whole frames after it, and the program is still running.
	int flips = CountLines(calls.substr(seen), "SDL_Flip screen");
	while (flips < 3 && fv::NowMs() < deadline) {
		fv::Pump(&child, 10);
		flips = CountLines(ReadFile(Log()).substr(seen), "SDL_Flip screen");
	}
	EXPECT_GE(flips, 3);
	EXPECT_FALSE(child.exited);
	EXPECT_TRUE(fv::WaitForUniform(dpy, window, expected::kFill565, Bound(kWait)));

	EscapeEndsNormally();
}

FV_INSTANTIATE_ROWS(SessionAndInput, InputChangesNothing, kInputs, fv::kXInput | fv::kTypeEscape);

struct Arguments : SessionRow {
	std::vector<std::string> args;
};

std::vector<std::string> ManyArguments()
{
	std::vector<std::string> args;
	for (int i = 0; i < 2000; ++i)
		args.push_back("-arg" + std::to_string(i));
	return args;
}

using ArgumentsChangeNothing = SessionTest<Arguments>;

TEST_P(ArgumentsChangeNothing, TheWindowShowsAndEscapeEndsIt)
{
	fv::ChildOptions options = Options();
	for (const auto &a : GetParam().args)
		options.argv.push_back(a);
	ASSERT_NO_FATAL_FAILURE(StartShowing(options));
	EscapeEndsNormally();
}

const Arguments kArguments[] = {
	{{fv::kXvfb, "Help"}, {"--help"}},
	{{fv::kXvfb, "Options"}, {"-fullscreen", "--version", "-h"}},
	{{fv::kXvfb, "EmptyAndFormats"}, {"", " ", "%s%n%s%n", "\xE9\xFF"}},
	{{fv::kXvfb, "Huge"}, {std::string(100000, 'x')}},
	{{fv::kXvfb, "Thousands"}, ManyArguments()},
};
FV_INSTANTIATE_ROWS(SessionAndArguments, ArgumentsChangeNothing, kArguments, fv::kTypeEscape);

// Standard error holds the program's lines only, whether or not the session
// has a runtime directory in which to look for a Wayland compositor (root,
// sudo and cron have none, or a wrong one).
struct RuntimeDir : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
};

using RuntimeDirectoryChangesNothing = SessionTest<RuntimeDir>;

TEST_P(RuntimeDirectoryChangesNothing, StandardErrorHoldsOnlyTheClosingLine)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(
	    OptionsWith({"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEO_DRIVER"}, GetParam().setenv)));
	fv::Pump(&child, 100);
	EXPECT_EQ(child.err, "");
	EscapeEndsNormally();
}

const RuntimeDir kRuntimeDirs[] = {
	{{fv::kXvfb, "None"}, {}},
	{{fv::kXvfb, "Relative"}, {{"XDG_RUNTIME_DIR", "run"}}},
};
FV_INSTANTIATE_ROWS(SessionAndDirectory, RuntimeDirectoryChangesNothing, kRuntimeDirs, fv::kTypeEscape);

using Surroundings = SessionTest<SessionRow>;

TEST_P(Surroundings, RunsOnWhenTheReaderOfStdoutIsGone)
{
	fv::ChildOptions options = Options();
	options.stdout_reader_gone = true;
	ASSERT_NO_FATAL_FAILURE(StartShowing(options));
	ASSERT_NO_FATAL_FAILURE(PressEscape());
	ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait)));
	EXPECT_EQ(fv::ExitCode(child), 0);
	EXPECT_EQ(child.err, expected::kClosing);
}

TEST_P(Surroundings, WritesNoFileOfItsOwn)
{
	TempDir cwd;
	fv::ChildOptions options = Options();
	options.cwd = cwd.path;
	ASSERT_NO_FATAL_FAILURE(StartShowing(options));
	EscapeEndsNormally();
	EXPECT_TRUE(std::filesystem::is_empty(cwd.path));
}

const SessionRow kSurroundings[] = {{fv::kXvfb}, {fv::kSway}};
FV_INSTANTIATE_ROWS(Session, Surroundings, kSurroundings, fv::kTypeEscape);

// A standard stream closed by whoever started the program (`>&-`, a service
// manager): the window shows, Escape ends the program as ever, and the
// streams still open hold what they always do.
struct ClosedStream : SessionRow {
	int fd;
};

using ClosedStreamChangesNothing = SessionTest<ClosedStream>;

TEST_P(ClosedStreamChangesNothing, TheWindowShowsAndEscapeEndsIt)
{
	const int closed = GetParam().fd;
	fv::ChildOptions options = Options();
	options.closed_fds = {closed};
	ASSERT_NO_FATAL_FAILURE(StartShowing(options));
	ASSERT_NO_FATAL_FAILURE(PressEscape());
	ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait))) << "the program did not end; stderr: " << child.err;
	EXPECT_EQ(fv::ExitCode(child), 0);
	EXPECT_EQ(child.out, closed == STDOUT_FILENO ? "" : expected::kFullRun);
	EXPECT_EQ(OwnStderr(), closed == STDERR_FILENO ? "" : expected::kClosing);
}

const ClosedStream kClosedStreams[] = {
	{{fv::kXvfb, "Stdin"}, STDIN_FILENO},
	{{fv::kXvfb, "Stdout"}, STDOUT_FILENO},
	{{fv::kXvfb, "Stderr"}, STDERR_FILENO},
	{{fv::kSway, "Stdin"}, STDIN_FILENO},
	{{fv::kSway, "Stdout"}, STDOUT_FILENO},
	{{fv::kSway, "Stderr"}, STDERR_FILENO},
};
FV_INSTANTIATE_ROWS(SessionAndStream, ClosedStreamChangesNothing, kClosedStreams, fv::kTypeEscape);

} // namespace
