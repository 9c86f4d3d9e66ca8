// The failures of SDL's video start-up, where no window can show: status 1,
// only the banner on stdout, and on stderr the first error line with SDL's
// reason, no closing line, nothing else but what a library writes there
// first. And the drivers a user names, used as they stand.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <optional>

#include "session_test.h"

namespace {

// Values a row names in place of its own, made for the case as it starts so
// that each is what it says on any machine.
const std::string kEmptyDirectory = "<an empty directory>";
const std::string kFreeDisplay = "<:N, a display number no X server has>";
const std::string kRefusedPort = "<127.0.0.1:N, whose TCP port refuses connections>";
const std::string kWrongCookie = "<an X authority file with another cookie>";

struct Failure : SessionRow {
	std::vector<std::pair<std::string, std::string>> setenv;
	std::vector<std::string> unsetenv;
	rlim_t open_files = 0; // not 0: the program's RLIMIT_NOFILE
	// What a library writes on stderr before the program's line, if anything.
	const char *library_lines = "";
	// SDL 1.2.15's reason, where its X11 driver gets further than finding no
	// server; null: "No available video device".
	const char *sdl12_reason = nullptr;
};

// The fewest descriptors the program's libraries load with: room for one
// more, where SDL's X11 driver opens two connections to the display.
constexpr rlim_t kRoomForOneConnection = 4;

const Failure kFailures[] = {
	// Nothing to reach: a text console, a service, ssh without X forwarding.
	{{fv::kXvfb, "NoDisplay"}, {{"TERM", "xterm"}},
	 {"DISPLAY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}},
	{{fv::kXvfb, "NoDisplayNorTerm"}, {},
	 {"DISPLAY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "TERM"}},
	{{fv::kConsoleNoDisplay}, {{"TERM", "linux"}}, {}},
	// A DISPLAY left from a desktop that has gone, in its runtime directory.
	{{fv::kXvfb, "NoServer"}, {{"DISPLAY", kFreeDisplay}, {"XDG_RUNTIME_DIR", kEmptyDirectory}},
	 {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}},
	{{fv::kXvfb, "PortRefused"}, {{"DISPLAY", kRefusedPort}}, {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}},
	// The X server's refusal, which libX11 writes on stderr as it gets it,
	// and a newline: the first reason has one of its own.
	{{fv::kXvfbCookie, "NoCookie"}, {{"HOME", kEmptyDirectory}},
	 {"XAUTHORITY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}, 0,
	 "Authorization required, but no authorization protocol specified\n\n"},
	{{fv::kXvfbCookie, "WrongCookie"}, {{"XAUTHORITY", kWrongCookie}},
	 {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}, 0, "Invalid MIT-MAGIC-COOKIE-1 key\n"},
	{{fv::kXvfb, "NoWaylandSocket"}, {{"XDG_RUNTIME_DIR", kEmptyDirectory}, {"WAYLAND_DISPLAY", "wayland-0"}},
	 {"DISPLAY", "WAYLAND_SOCKET"}},
	{{fv::kXvfb, "RoomForOneConnection"}, {}, {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"},
	 kRoomForOneConnection, "", "Couldn't open X11 display"},
	// A driver named that cannot serve.
	Emulated(Failure{{fv::kXvfb, "X11WithoutDisplay"}, {{"SDL_VIDEODRIVER", "x11"}}, {"DISPLAY"}}),
	Emulated(Failure{{fv::kXvfb, "UnknownDriver"}, {{"SDL_VIDEODRIVER", "no-such-driver"}}, {}}),
	{{fv::kSway, "UnknownDriver"}, {{"SDL_VIDEODRIVER", "no-such-driver"}}, {}},
};

// A variable as a child started with these options has it.
std::optional<std::string> Variable(const fv::ChildOptions &options, const std::string &name)
{
	if (std::find(options.unsetenv.begin(), options.unsetenv.end(), name) != options.unsetenv.end())
		return std::nullopt;
	for (auto e = options.setenv.rbegin(); e != options.setenv.rend(); ++e)
		if (e->first == name)
			return e->second;
	const char *value = getenv(name.c_str());
	return value ? std::optional<std::string>(value) : std::nullopt;
}

// SDL's reason where none of the drivers it may take can show, from the
// environment the program starts in (expected/settings.def): SDL 1.2.15
// finds none; SDL2 and SDL3 name the drivers they were given, by the user
// or by the program, but SDL3 left to its own default finds none either.
std::string SdlsReason(fv::Stack stack, const fv::ChildOptions &options)
{
	if (stack == fv::Stack::kSdl12)
		return "No available video device";
	std::optional<std::string> named = Variable(options, "SDL_VIDEODRIVER");
	if (!named && stack == fv::Stack::kSdl3)
		named = Variable(options, "SDL_VIDEO_DRIVER");
	if (named)
		return *named + " not available";
	auto absolute = [&](const char *name) {
		std::optional<std::string> value = Variable(options, name);
		return value && value->rfind('/', 0) == 0;
	};
	const std::optional<std::string> display = Variable(options, "DISPLAY");
	const bool x = display && !display->empty();
	const bool compositor =
	    Variable(options, "WAYLAND_SOCKET") || absolute("XDG_RUNTIME_DIR") || absolute("WAYLAND_DISPLAY");
	if (stack == fv::Stack::kSdl3 && !x && compositor)
		return "No available video device";
	return std::string(compositor ? "x11,wayland,kmsdrm" : "x11,kmsdrm") + " not available";
}

class StartupFailure : public SessionTest<Failure> {
protected:
	void TearDown() override
	{
		SessionTest<Failure>::TearDown();
		for (int fd : held)
			close(fd);
	}
	// The row's options, with the values it names made.
	fv::ChildOptions RowOptions()
	{
		const Failure &failure = GetParam();
		fv::ChildOptions options = OptionsWith(failure.unsetenv, failure.setenv);
		for (auto &e : options.setenv)
			e.second = Made(e.second);
		if (failure.open_files)
			options.limits.push_back({RLIMIT_NOFILE, failure.open_files});
		return options;
	}
	std::string Made(const std::string &value)
	{
		if (value == kEmptyDirectory)
			return empty.path;
		if (value == kFreeDisplay)
			return FreeDisplay();
		if (value == kRefusedPort)
			return RefusedPort();
		if (value == kWrongCookie) {
			std::string path = dir.path + "/wrong-cookie", error;
			EXPECT_TRUE(fv::WriteXauthority(path, std::string(fv::kCookieBytes, '\0'), &error)) << error;
			return path;
		}
		return value;
	}
	// A display number whose socket this case holds, bound where libxcb
	// looks first and never listening, with no socket file where it looks
	// next: an X server started meanwhile takes another number.
	std::string FreeDisplay()
	{
		for (int n = 6100; n < 6200; ++n) {
			std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
			struct sockaddr_un address = {};
			address.sun_family = AF_UNIX;
			path.copy(address.sun_path + 1, path.size());
			const socklen_t size = offsetof(sockaddr_un, sun_path) + 1 + path.size();
			int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
			struct stat st;
			if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
			    stat(path.c_str(), &st) != 0) {
				held.push_back(fd);
				return ":" + std::to_string(n);
			}
			if (fd >= 0)
				close(fd);
		}
		ADD_FAILURE() << "no display number from 6100 to 6199 is free";
		return ":6100";
	}
	// A TCP port on 127.0.0.1 this case holds, bound and never listening, as
	// display 127.0.0.1:N (port 6000 + N).
	std::string RefusedPort()
	{
		struct sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t size = sizeof address;
		int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
		    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0 || ntohs(address.sin_port) <= 6000) {
			ADD_FAILURE() << "no TCP port above 6000 on 127.0.0.1 to hold";
			if (fd >= 0)
				close(fd);
			return "127.0.0.1:0";
		}
		held.push_back(fd);
		return "127.0.0.1:" + std::to_string(ntohs(address.sin_port) - 6000);
	}

	TempDir empty;
	std::vector<int> held; // sockets bound for the case
};

TEST_P(StartupFailure, ReportsSdlsReason)
{
	const Failure &failure = GetParam();
	const fv::ChildOptions options = RowOptions();
	ASSERT_NO_FATAL_FAILURE(Start(options));
	ASSERT_TRUE(fv::WaitExit(&child, WindowMs())) << "stderr: " << child.err;
	const std::string reason = sdl.Stack() == fv::Stack::kSdl12 && failure.sdl12_reason
	                               ? failure.sdl12_reason
	                               : SdlsReason(sdl.Stack(), options);
	EXPECT_EQ(fv::ExitCode(child), 1);
	EXPECT_EQ(child.out, expected::kBanner);
	EXPECT_EQ(child.err, failure.library_lines + expected::kInitFailed + reason + "\n");
}

FV_INSTANTIATE_ROWS(SessionAndCause, StartupFailure, kFailures, 0);

// What is left of a terminal's output once the control sequences (CSI, OSC,
// a character set's, ESC and one character) and carriage returns are out.
std::string TextOf(const std::string &terminal)
{
	std::string text;
	for (size_t i = 0; i < terminal.size(); ++i) {
		const char c = terminal[i];
		if (c == '\r')
			continue;
		if (c != '\x1b' || i + 1 == terminal.size()) {
			text += c;
			continue;
		}
		const char kind = terminal[++i];
		if (kind == '[')
			while (++i < terminal.size() && !(terminal[i] >= '@' && terminal[i] <= '~')) {
			}
		else if (kind == ']')
			while (++i < terminal.size() && terminal[i] != '\a' && terminal.compare(i, 2, "\x1b\\") != 0) {
			}
		else if (kind == '(' || kind == ')')
			++i;
		if (kind == ']' && i < terminal.size() && terminal[i] == '\x1b')
			++i;
	}
	return text;
}

// A driver the user names, used as it stands even where X could serve: the
// program runs on it to the end SIGTERM asks for. Where the stack has no such
// driver, the start-up line names it.
struct Named : SessionRow {
	const char *driver;
	bool sdl12_only;   // of SDL 1.2.15's drivers alone
	fv::Output output; // where the stack has it
};

const Named kNamed[] = {
	Emulated(Named{{fv::kXvfb, "Dummy"}, "dummy", false, fv::Output::kPipes}),
	// libcaca draws the window as text art on the terminal, among the
	// program's lines, and gives the terminal back as it found it.
	{{fv::kXvfb, "Caca"}, "caca", true, fv::Output::kPty},
};

using UsersDriver = SessionTest<Named>;

TEST_P(UsersDriver, IsUsedAsItStands)
{
	const Named &named = GetParam();
	fv::ChildOptions options = OptionsWith({}, {{"SDL_VIDEODRIVER", named.driver}, {"TERM", "xterm"}});
	if (named.sdl12_only && sdl.Compat()) {
		ASSERT_NO_FATAL_FAILURE(Start(options));
		ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait))) << "stderr: " << child.err;
		ExpectStartFailure(child, Failed::kInit, SdlsReason(sdl.Stack(), options));
		return;
	}
	options.output = named.output;
	ASSERT_NO_FATAL_FAILURE(Start(options));
	ASSERT_TRUE(fv::WaitForOutput(&child, expected::kLoopStart, Bound(kWait))) << child.out << child.err;
	fv::ProgramWindow any;
	any.viewable = false;
	EXPECT_EQ(fv::FindProgramWindows(session->XDisplay(), any), std::vector<Window>{}) << "a window on X";
	if (named.output == fv::Output::kPipes) {
		ASSERT_EQ(kill(child.pid, SIGTERM), 0);
		ExpectNormalEnd();
		return;
	}
	// The art's frames keep coming, in the fill's green (ANSI's background 2).
	const std::string green = "\x1b[42m";
	ASSERT_TRUE(fv::WaitForOutput(&child, green, Bound(kWait))) << child.out;
	ASSERT_EQ(kill(child.pid, SIGTERM), 0);
	ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait))) << child.out;
	EXPECT_EQ(fv::ExitCode(child), 0);
	const std::string text = TextOf(child.out);
	for (const std::string &line : Lines(expected::kFullRun))
		EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
	ASSERT_GE(text.size(), expected::kClosing.size());
	EXPECT_EQ(text.substr(text.size() - expected::kClosing.size()), expected::kClosing) << "the last of the text";
	// Its terminal closed, the modes it was left in read.
	fv::Kill(&child);
	ASSERT_TRUE(child.modes_at_end_read);
	const struct termios &before = child.modes_at_start, &after = child.modes_at_end;
	EXPECT_EQ(after.c_iflag, before.c_iflag);
	EXPECT_EQ(after.c_oflag, before.c_oflag);
	EXPECT_EQ(after.c_cflag, before.c_cflag);
	EXPECT_EQ(after.c_lflag, before.c_lflag);
	EXPECT_EQ(std::vector<cc_t>(std::begin(after.c_cc), std::end(after.c_cc)),
	          std::vector<cc_t>(std::begin(before.c_cc), std::end(before.c_cc)));
}

FV_INSTANTIATE_ROWS(SessionAndDriver, UsersDriver, kNamed, 0);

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

// Memory that runs out as the program starts, wherever it runs out: in SDL,
// in the video mode, or in xcb as Xlib talks to the display, which Xlib
// takes for the display's loss. Under each limit on its address space from
// the least with which it writes its banner to the least with which it
// shows, the program either runs, or exits with status 1 and a line of its
// own alone on stderr, never with Xlib's words; below, its libraries fail
// to load, before it runs. A library that crashes on a failed allocation
// (sdl12-compat 1.2.60 by SIGSEGV, Xlib by a failed assertion now and then)
// ends it by a signal instead, which no line of the program's can come
// from: such runs are counted.
// What a run under that limit came to.
enum class Under { kNotStarted, kFailed, kRunning };

// The address-space limits a case tries, in KiB: from the least the banner
// needs to the least the window needs, in steps of kStepKb at most.
constexpr rlim_t kEnoughKb = 1024 * 1024, kStepKb = 40;
constexpr int kMostRuns = 60;

class MemoryLimit : public SessionTest<SessionRow> {
protected:
	// Runs the program with that much address space; a run that gets to its
	// loop is ended by SIGTERM. Checks how it ends; *why says what it wrote
	// where it fails.
	Under Run(rlim_t kb)
	{
		fv::Kill(&child);
		child = fv::Child();
		fv::ChildOptions options = Options();
		options.limits.push_back({RLIMIT_AS, kb * 1024});
		std::string error;
		EXPECT_TRUE(fv::Spawn(options, &child, &error)) << error;
		bool looping = fv::WaitForOutput(&child, expected::kLoopStart, Bound(kWait));
		if (looping)
			kill(child.pid, SIGTERM);
		EXPECT_TRUE(fv::WaitExit(&child, Bound(kWait))) << kb << " KiB: the program did not end; stderr: " << child.err;
		if (child.out.rfind(expected::kBanner, 0) != 0)
			return Under::kNotStarted;
		const std::string at = std::to_string(kb) + " KiB: stdout " + child.out + "; stderr ";
		if (WIFSIGNALED(child.wait_status) && WTERMSIG(child.wait_status) != SIGTERM) {
			crashed++;
			return looping ? Under::kRunning : Under::kFailed;
		}
		EXPECT_TRUE(WIFEXITED(child.wait_status)) << at << child.err << "; ended by signal " << WTERMSIG(child.wait_status);
		if (looping) {
			EXPECT_EQ(fv::ExitCode(child), 0) << at << child.err;
			EXPECT_EQ(child.out, expected::kFullRun);
			EXPECT_EQ(child.err, expected::kClosing);
			return Under::kRunning;
		}
		EXPECT_EQ(fv::ExitCode(child), 1) << at << child.err;
		EXPECT_EQ(expected::kFullRun.rfind(child.out, 0), 0u) << at << child.err;
		const std::string &err = child.err;
		auto line = [&](const std::string &start) { return err.rfind(start, 0) == 0 && err.find('\n') == err.size() - 1; };
		EXPECT_TRUE(err == expected::kDisplayLost || line(expected::kInitFailed) || line(expected::kVideoModeFailed))
		    << at << err;
		lost += err == expected::kDisplayLost;
		return Under::kFailed;
	}
	// The least limit between low (which comes to less) and high (which
	// comes to at least that), to kStepKb.
	rlim_t Least(rlim_t low, rlim_t high, Under at_least)
	{
		while (high - low > kStepKb && !HasFailure()) {
			rlim_t middle = low + (high - low) / 2;
			(Run(middle) >= at_least ? high : low) = middle;
		}
		return high;
	}

	int lost = 0;    // runs that ended with the X line
	int crashed = 0; // runs a library's crash ended
};

TEST_P(MemoryLimit, EveryStartUpThatFailsSaysSo)
{
	ASSERT_EQ(Run(kEnoughKb), Under::kRunning) << "not even with " << kEnoughKb << " KiB";
	ASSERT_EQ(Run(kStepKb), Under::kNotStarted);
	const rlim_t banner = Least(kStepKb, kEnoughKb, Under::kFailed);
	const rlim_t window = Least(banner, kEnoughKb, Under::kRunning);
	const rlim_t step = std::max(kStepKb, (window - banner) / kMostRuns + 1);
	for (rlim_t kb = banner; kb < window && !HasFailure(); kb += step)
		Run(kb);
	std::cout << "From " << banner << " to " << window << " KiB in steps of " << step << ": " << lost
	          << " runs ended with the X line, " << crashed << " by a crash" << std::endl;
}

const SessionRow kMemoryLimits[] = {{fv::kXvfb}};
FV_INSTANTIATE_ROWS(Session, MemoryLimit, kMemoryLimits, 0);

} // namespace
