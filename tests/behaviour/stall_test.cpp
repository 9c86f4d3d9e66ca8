// The program's X server or compositor stopped under it (SIGSTOP), as when
// the network to a remote X display hangs or a compositor freezes: SDL waits
// for it inside a frame or, stopped before the program starts, inside the
// start-up, and the close request the program makes of a SIGTERM or SIGINT
// goes unread. A second signal must end the program within a second, with
// status 1 and its line, leaving nothing running; a single one must still end it
// normally once the display answers again. On a display that answers, two
// signals close together are one close request.
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>

#include <set>
#include <sstream>

#include "expected.h"
#include "session_test.h"

namespace {

struct Stall : SessionRow {
	bool terminal; // Ctrl+C typed on the program's terminal, else SIGTERM
	int signals;   // 2; or 1, and then the display answers again
};

const struct {
	const char *name;
	bool terminal;
	int signals;
} kWays[] = {
    {"SigtermTwice", false, 2},
    {"CtrlCTwice", true, 2},
    {"SigtermOnceThenAnswer", false, 1},
    {"CtrlCOnceThenAnswer", true, 1},
};

std::vector<Stall> Stalls()
{
	std::vector<Stall> rows;
	for (fv::SessionName session : {fv::kXvfb, fv::kSway, fv::kWestonXwayland, fv::kKwin, fv::kMutter})
		for (const auto &w : kWays)
			rows.push_back({{session, w.name}, w.terminal, w.signals});
	return rows;
}

// The ways of two signals, on a display that answers: an X server, one
// through XWayland, a compositor.
std::vector<Stall> CloseTogether()
{
	std::vector<Stall> rows;
	for (fv::SessionName session : {fv::kXvfb, fv::kSway, fv::kWestonXwayland})
		for (const auto &w : kWays)
			if (w.signals == 2)
				rows.push_back({{session, w.name}, w.terminal, w.signals});
	return rows;
}

// A terminal turns each line end the program writes into CR LF.
std::string OnTerminal(const std::string &text)
{
	std::string shown;
	for (char c : text)
		shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return shown;
}

// The processes among our children (OurChildren) that were not there before.
std::vector<std::string> NewChildren(const std::vector<std::string> &before)
{
	auto pid = [](const std::string &process) { return process.substr(0, process.find(' ')); };
	std::set<std::string> known;
	for (const std::string &process : before)
		known.insert(pid(process));
	std::vector<std::string> added;
	for (const std::string &process : OurChildren())
		if (!known.count(pid(process)))
			added.push_back(process);
	return added;
}

// Whether the signal was sent to the process and none of its threads has
// taken it yet.
bool Pending(pid_t pid, int sig)
{
	std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
	for (std::string line; std::getline(status, line);)
		if (line.rfind("ShdPnd:", 0) == 0)
			return std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1;
	return false;
}

// The process's state letter in /proc (R, S, T...), or 0 when it is gone.
char StateOf(pid_t pid)
{
	fv::ProcStat stat;
	return fv::ReadProcStat(pid, &stat) ? stat.state : 0;
}

// The call the process's main thread sleeps in, as /proc/PID/syscall gives
// it, if it is one that only what it waits on can end: a poll, select or
// futex with no timeout, or a read or write (on a socket: they have none).
// Empty otherwise, "running" among them.
std::string WaitForGood(pid_t pid)
{
	if (StateOf(pid) != 'S')
		return "";
	const std::string call = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
	std::istringstream in(call);
	long number = -1;
	unsigned long long arg[6] = {};
	in >> number >> std::hex;
	for (unsigned long long &a : arg)
		in >> a;
	if (!in)
		return "";
	auto no_timeout = [&]() -> bool {
		switch (number) {
#ifdef SYS_poll
		case SYS_poll:
			return static_cast<int>(arg[2]) < 0;
#endif
#ifdef SYS_select
		case SYS_select:
			return arg[4] == 0;
#endif
#ifdef SYS_epoll_wait
		case SYS_epoll_wait:
			return static_cast<int>(arg[3]) < 0;
#endif
		case SYS_ppoll:
			return arg[2] == 0;
		case SYS_pselect6:
			return arg[4] == 0;
		case SYS_epoll_pwait:
			return static_cast<int>(arg[3]) < 0;
		case SYS_futex: {
			const int op = static_cast<int>(arg[1]) & FUTEX_CMD_MASK;
			return (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET) && arg[3] == 0;
		}
		case SYS_read:
		case SYS_write:
		case SYS_readv:
		case SYS_writev:
		case SYS_recvmsg:
		case SYS_sendmsg:
		case SYS_recvfrom:
		case SYS_sendto:
			return true;
		default:
			return false;
		}
	}();
	// Still asleep: the call read was not one it has left since.
	return no_timeout && StateOf(pid) == 'S' ? call.substr(0, call.find('\n')) : "";
}

// Whether the process sleeps in such a wait with no child of its own it may
// be waiting on, and is still in the same call once that is seen: SDL2
// starts D-Bus before the display, and waits on a pipe for the dbus-launch
// it runs where no session bus is named.
bool HeldByServer(pid_t pid)
{
	const std::string call = WaitForGood(pid);
	if (call.empty())
		return false;
	for (const auto &[process, stat] : fv::AllProcesses())
		if (stat.ppid == pid)
			return false;
	return WaitForGood(pid) == call;
}

// When the server is stopped: before the program starts, or once its window
// shows.
enum class Stopped { kFromTheStart, kOnceShowing };

class QuitSignals : public SessionTest<Stall> {
protected:
	void TearDown() override
	{
		Resume();
		SessionTest::TearDown();
	}
	// The server and everything it runs (XWayland beside a compositor).
	void StopServer()
	{
		std::set<pid_t> tree = {session->ServerPid()};
		for (size_t size = 0; size != tree.size();) {
			size = tree.size();
			for (const auto &[pid, stat] : fv::AllProcesses())
				if (tree.count(stat.ppid))
					tree.insert(pid);
		}
		for (pid_t pid : tree)
			if (kill(pid, SIGSTOP) == 0)
				stopped.push_back(pid);
	}
	void Resume()
	{
		for (pid_t pid : stopped)
			kill(pid, SIGCONT);
		stopped.clear();
	}
	// The terminal's echo of what is typed, on or off. It never flushes its
	// output on Ctrl+C, which would race with the program's own line.
	void Echo(bool on)
	{
		struct termios mode;
		ASSERT_EQ(tcgetattr(child.out_fd, &mode), 0);
		mode.c_lflag = (on ? mode.c_lflag | ECHO : mode.c_lflag & ~ECHO) | NOFLSH;
		ASSERT_EQ(tcsetattr(child.out_fd, TCSANOW, &mode), 0);
	}
	// Until every process of the server is stopped, and the program is held
	// up inside SDL by it: asleep in a wait that only the server can end.
	// SDL3 on Wayland draws a few more frames first, each after a wait with a
	// timeout for the compositor, and a close request read then would end
	// the program as usual.
	void WaitStalled()
	{
		auto stopped_all = [&] {
			for (pid_t pid : stopped)
				if (char state = StateOf(pid); state && state != 'T' && state != 't' && state != 'Z')
					return false;
			return true;
		};
		const uint64_t at_stop = counter.Frames();
		const double deadline = fv::NowMs() + Bound(kWait);
		while (!(stopped_all() && HeldByServer(child.pid))) {
			if (fv::NowMs() >= deadline || child.exited) {
				FAIL() << (stopped_all() ? "the program waits on no stopped server"
				                         : "the server's processes are not all stopped")
				       << "; program's state " << StateOf(child.pid) << ", in "
				       << ReadFile("/proc/" + std::to_string(child.pid) + "/syscall") << "; "
				       << counter.Frames() - at_stop << " frames drawn since; output: " << child.out;
			}
			fv::Pump(&child, 10);
		}
	}
	// SIGTERM, or Ctrl+C on the terminal, whose foreground process group the
	// program is.
	void Signal()
	{
		if (GetParam().terminal)
			ASSERT_EQ(write(child.out_fd, "\x03", 1), 1);
		else
			ASSERT_EQ(kill(child.pid, SIGTERM), 0);
	}
	int SignalNumber() const { return GetParam().terminal ? SIGINT : SIGTERM; }
	// Until the program has taken the signal: a second one sent before
	// would make one with it.
	void WaitTaken()
	{
		double deadline = fv::NowMs() + Bound(kWait);
		while (Pending(child.pid, SignalNumber()) && fv::NowMs() < deadline)
			fv::Pump(&child, 1);
		ASSERT_FALSE(Pending(child.pid, SignalNumber())) << "the program does not take the signal";
	}
	// The first signal, and on a terminal its echo, which the terminal
	// writes once it has sent the signal; *shown is what the program's
	// terminal, or its stdout, holds.
	void FirstSignal(std::string *shown)
	{
		ASSERT_NO_FATAL_FAILURE(Signal());
		if (GetParam().terminal) {
			*shown += "^C";
			ASSERT_TRUE(fv::WaitForOutput(&child, *shown, Bound(kWait))) << child.out;
		}
		ASSERT_NO_FATAL_FAILURE(WaitTaken());
	}
	// The second: the echo of its ^C would race with the program's line.
	void SecondSignal()
	{
		if (GetParam().terminal) {
			ASSERT_NO_FATAL_FAILURE(Echo(false));
		}
		ASSERT_NO_FATAL_FAILURE(Signal());
	}
	// The program's options, its output on a terminal where the row types
	// Ctrl+C.
	fv::ChildOptions WayOptions()
	{
		fv::ChildOptions options = Options();
		if (GetParam().terminal)
			options.output = fv::Output::kPty;
		return options;
	}
	// What the program writes, as its stdout (or its terminal) has it.
	std::string Shown(const std::string &text) const { return GetParam().terminal ? OnTerminal(text) : text; }
	// Checks the end of a run that exited: its status, its stdout (or
	// terminal) as *shown so far, then the rest of stdout and err.
	void ExpectEnd(const std::string &shown, const std::string &rest, int status, const std::string &err)
	{
		ASSERT_TRUE(WIFEXITED(child.wait_status)) << "ended by signal " << WTERMSIG(child.wait_status);
		EXPECT_EQ(fv::ExitCode(child), status);
		if (GetParam().terminal) {
			EXPECT_EQ(child.out, shown + OnTerminal(rest + err));
		} else {
			EXPECT_EQ(child.out, shown + rest);
			EXPECT_EQ(child.err, err);
		}
	}

	// The server stopped where the case says, then the row's signals: the
	// program must end at once, or once the server resumes.
	void StallThenSignal(Stopped when)
	{
		const Stall &stall = GetParam();
		const std::vector<std::string> before = OurChildren(); // the session's
		fv::ChildOptions options = WayOptions();
		// What the program has written once it is held up.
		const std::string written = when == Stopped::kFromTheStart ? expected::kBanner : expected::kFullRun;
		std::string shown = Shown(written);
		AddProbe(&options);
		if (when == Stopped::kFromTheStart)
			StopServer();
		ASSERT_NO_FATAL_FAILURE(Start(options));
		if (stall.terminal) {
			ASSERT_NO_FATAL_FAILURE(Echo(true));
		}
		if (when == Stopped::kOnceShowing) {
			std::string why;
			ASSERT_TRUE(session->WaitForWindow(&child, WindowMs(), &why)) << why << "; output: " << child.out;
		}
		ASSERT_TRUE(fv::WaitForOutput(&child, shown, Bound(kWait))) << child.out;

		if (when == Stopped::kOnceShowing)
			StopServer();
		ASSERT_NO_FATAL_FAILURE(WaitStalled());
		ASSERT_NO_FATAL_FAILURE(FirstSignal(&shown));
		const double second = fv::NowMs();
		if (stall.signals == 2) {
			ASSERT_NO_FATAL_FAILURE(SecondSignal());
		} else {
			Resume();
		}
		// Resumed at start-up, the program has the rest of it to go too.
		const bool starts = stall.signals == 1 && when == Stopped::kFromTheStart;
		bool ended = fv::WaitExit(&child, starts ? WindowMs() + Bound(kWait) : Bound(kWait));
		const double took = fv::NowMs() - second;
		Resume();
		fv::Kill(&child);
		ASSERT_TRUE(ended) << "the program did not end; output: " << child.out << "; stderr: " << child.err;
		if (stall.signals == 1)
			ExpectEnd(shown, expected::kFullRun.substr(written.size()), 0, expected::kClosing);
		else {
			ExpectEnd(shown, "", 1, expected::kDisplayStalled);
			EXPECT_GE(took, expected::kAnswerMs) << "the stall line came before the display had its time to answer";
		}
		EXPECT_EQ(NewChildren(before), std::vector<std::string>{});
	}

	std::vector<pid_t> stopped;
};

using DisplayStall = QuitSignals;

TEST_P(DisplayStall, TwoSignalsEndItAtOnceAndOneOnceTheDisplayAnswers)
{
	StallThenSignal(Stopped::kOnceShowing);
}

// Held up before the first frame: inside SDL_Init, where SDL 1.2.15 has not
// yet looked at the signals and SDL2 would have held them in its handler;
// on SDL2 through XWayland, before it, as the program asks the compositor
// for its outputs' scales.
TEST_P(DisplayStall, TwoSignalsEndTheStartUpAtOnceAndOneOnceTheDisplayAnswers)
{
	StallThenSignal(Stopped::kFromTheStart);
}

FV_INSTANTIATE_ROWS(SessionAndWay, DisplayStall, Stalls(), 0);

using LiveDisplay = QuitSignals;

// The runs of the program a case checks.
constexpr int kCloseRuns = 3;

// Two signals about 2 ms apart, wherever they fall in the program's frame:
// the second finds the program still coming round, and the first one's
// request ends it as usual, never with the stall line. Where the second
// comes after the loop's last round, the rest of that frame and SDL_Quit
// have kAnswerMs: on a loaded machine a compositor can take longer, and the
// stall line is then the program's answer to a display that did not answer
// in its time. Such a run does not count; one that ended sooner must not
// have written it.
TEST_P(LiveDisplay, TwoSignalsCloseTogetherAreOneCloseRequest)
{
	int counted = 0, slow = 0;
	for (int run = 0; counted < kCloseRuns && run < 3 * kCloseRuns && !HasFailure(); run++) {
		fv::Kill(&child);
		child = fv::Child();
		ASSERT_NO_FATAL_FAILURE(StartShowing(WayOptions()));
		if (GetParam().terminal) {
			ASSERT_NO_FATAL_FAILURE(Echo(true));
		}
		// Written before the window showed.
		std::string shown = Shown(expected::kFullRun);
		const double first = fv::NowMs();
		ASSERT_NO_FATAL_FAILURE(FirstSignal(&shown));
		while (fv::NowMs() < first + 2)
			fv::Pump(&child, 1);
		const double second = fv::NowMs();
		ASSERT_NO_FATAL_FAILURE(SecondSignal());
		ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait)))
		    << "the program did not end; output: " << child.out << "; stderr: " << child.err;
		const std::string &said = GetParam().terminal ? child.out : child.err;
		const std::string stalled = Shown(expected::kDisplayStalled);
		if (fv::NowMs() - second >= expected::kAnswerMs && fv::ExitCode(child) == 1 &&
		    said.size() >= stalled.size() && said.compare(said.size() - stalled.size(), stalled.size(), stalled) == 0) {
			slow++;
			continue;
		}
		ASSERT_NO_FATAL_FAILURE(ExpectEnd(shown, "", 0, expected::kClosing)) << "run " << run + 1;
		counted++;
	}
	EXPECT_GT(counted, 0) << "in all " << slow << " runs the display took longer than the program gives it";
	if (slow > 0)
		RecordProperty("runs_the_display_held_up", slow);
}

FV_INSTANTIATE_ROWS(SessionAndWay, LiveDisplay, CloseTogether(), 0);

using NoSignalHandlers = SessionTest<SessionRow>;

// Told to install no signal handlers, SDL leaves SIGTERM at its default, and
// so does the program: the signal ends it.
TEST_P(NoSignalHandlers, SigtermEndsTheProgramBySignal)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(OptionsWith({}, {{"SDL_NO_SIGNAL_HANDLERS", "1"}})));
	ASSERT_EQ(kill(child.pid, SIGTERM), 0);
	ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait))) << "the program did not end; stderr: " << child.err;
	ASSERT_TRUE(WIFSIGNALED(child.wait_status)) << "exit status " << fv::ExitCode(child);
	EXPECT_EQ(WTERMSIG(child.wait_status), SIGTERM);
}

// SDL 1.2.15 has no setting for its signal handlers.
std::vector<SessionRow> NoHandlerRows()
{
	return TestedSdl().Compat() ? std::vector<SessionRow>{{fv::kXvfb}} : std::vector<SessionRow>{};
}

FV_INSTANTIATE_ROWS(Session, NoSignalHandlers, NoHandlerRows(), 0);

} // namespace
