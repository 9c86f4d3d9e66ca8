// The failures of SDL's video start-up: only the banner on stdout, SDL's
// reason on stderr after the first error line, status 1, and no closing line.
#include <signal.h>

#include "session_test.h"

namespace {

struct Failure : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
	std::vector<std::string> unsetenv;
	const char *driver; // that the program is left without
};

const Failure kFailures[] = {
	Emulated(Failure{{fv::kXvfb, "X11WithoutDisplay"}, {{"SDL_VIDEODRIVER", "x11"}}, {"DISPLAY"}, "x11"}),
	Emulated(Failure{{fv::kXvfb, "UnknownDriver"}, {{"SDL_VIDEODRIVER", "no-such-driver"}}, {}, "no-such-driver"}),
	{{fv::kSway, "UnknownDriver"}, {{"SDL_VIDEODRIVER", "no-such-driver"}}, {}, "no-such-driver"},
};

using StartupFailure = SessionTest<Failure>;

// sdl12-compat names the driver it was left without; SDL 1.2.15 says it
// found none.
TEST_P(StartupFailure, ReportsSdlsReason)
{
	const Failure &failure = GetParam();
	ASSERT_NO_FATAL_FAILURE(Start(OptionsWith(failure.unsetenv, failure.setenv)));
	ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait))) << "stderr: " << child.err;
	ExpectStartFailure(child, Failed::kInit,
	                   sdl.Compat() ? std::string(failure.driver) + " not available" : "No available video device");
}

FV_INSTANTIATE_ROWS(SessionAndCause, StartupFailure, kFailures, 0);

// SDL3's own driver setting, named by the user, is used as it stands, even
// where the program would send SDL3 straight to X. SDL2 and SDL 1.2.15 do not
// read it, and show the window.
using UsersSdl3Driver = SessionTest<SessionRow>;

TEST_P(UsersSdl3Driver, WinsOnSdl3AndChangesNothingElsewhere)
{
	fv::ChildOptions options = OptionsWith({"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"},
	                                       {{"SDL_VIDEO_DRIVER", "no-such-driver"}});
	ASSERT_NO_FATAL_FAILURE(Start(options));
	if (sdl.Sdl3()) {
		ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait)));
		ExpectStartFailure(child, Failed::kInit, "no-such-driver not available");
		return;
	}
	ASSERT_NO_FATAL_FAILURE(WaitForWindow());
	EXPECT_FALSE(fv::Maps(child.pid, "libSDL3")) << "an SDL3 under the stack was not expected here";
	EscapeEndsNormally();
}

const SessionRow kDriverSessions[] = {{fv::kXvfb}};
FV_INSTANTIATE_ROWS(Session, UsersSdl3Driver, kDriverSessions, fv::kTypeEscape);

// A console with no display device: SDL 1.2.15 falls back to libcaca, which
// draws the window as ANSI art on stdout among the lines (ncurses's), and
// whose SIGTERM handler ends the program with 1 and no closing line; SDL2
// falls back to its off-screen driver and runs unseen to a normal end; SDL3
// finds no video device.
using NoDisplay = SessionTest<SessionRow>;

TEST_P(NoDisplay, EachSdlFallsBackOrFails)
{
	// The guest is emulated: its session's room for a window bounds each step.
	const int wait = WindowMs();
	ASSERT_NO_FATAL_FAILURE(Start(Options()));
	if (sdl.Sdl3()) {
		ASSERT_TRUE(fv::WaitExit(&child, wait));
		ExpectStartFailure(child, Failed::kInit, "No available video device");
		return;
	}
	ASSERT_TRUE(fv::WaitForOutput(&child, expected::kLoopStart, wait)) << child.out << child.err;
	if (sdl.Compat()) {
		EXPECT_EQ(child.out, expected::kFullRun);
		ASSERT_EQ(kill(child.pid, SIGTERM), 0);
		ExpectNormalEnd();
		return;
	}
	// The art's frames keep coming, in the fill's green (ANSI's background 2).
	const std::string green = "\x1b[42m";
	size_t before = child.out.size();
	ASSERT_TRUE(fv::WaitForOutput(&child, green, wait));
	while (child.out.size() == before && !child.exited)
		fv::Pump(&child, 100);
	EXPECT_EQ(child.out.rfind(expected::kBanner, 0), 0u);
	size_t at = 0;
	for (size_t end; (end = expected::kFullRun.find('\n', at)) != std::string::npos; at = end + 1) {
		std::string line = expected::kFullRun.substr(at, end + 1 - at);
		EXPECT_NE(child.out.find(line), std::string::npos) << line;
	}
	ASSERT_EQ(kill(child.pid, SIGTERM), 0);
	ASSERT_TRUE(fv::WaitExit(&child, wait));
	EXPECT_EQ(fv::ExitCode(child), 1);
	EXPECT_EQ(child.err, "");
}

const SessionRow kNoDisplay[] = {{fv::kConsoleNoDisplay}};
FV_INSTANTIATE_ROWS(Session, NoDisplay, kNoDisplay, 0);

} // namespace
