// The program's X server or compositor stopped under it (SIGSTOP), as when
// the network to a remote X display hangs or a compositor freezes: SDL waits
// for it inside a frame, and the close request SDL makes of a SIGTERM or
// SIGINT goes unread. A second signal must end the program at once, with
// status 1 and its line, leaving nothing running; a single one must still end
// it normally once the display answers again.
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
	int signals;   // 2: the program must end at once; 1: once the display answers again
};

std::vector<Stall> Stalls()
{
	const struct {
		const char *name;
		bool terminal;
		int signals;
	} ways[] = {
	    {"SigtermTwice", false, 2},
	    {"CtrlCTwice", true, 2},
	    {"SigtermOnceThenAnswer", false, 1},
	    {"CtrlCOnceThenAnswer", true, 1},
	};
	std::vector<Stall> rows;
	for (fv::SessionName session : {fv::kXvfb, fv::kSway, fv::kWestonXwayland, fv::kKwin, fv::kMutter})
		for (const auto &w : ways)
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

class DisplayStall : public SessionTest<Stall> {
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
		while (!(stopped_all() && !WaitForGood(child.pid).empty())) {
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
	// Until the program has taken the signal: a second one sent before
	// would make one with it.
	void WaitTaken()
	{
		const int sig = GetParam().terminal ? SIGINT : SIGTERM;
		double deadline = fv::NowMs() + Bound(kWait);
		while (Pending(child.pid, sig) && fv::NowMs() < deadline)
			fv::Pump(&child, 1);
		ASSERT_FALSE(Pending(child.pid, sig)) << "the program does not take the signal";
	}

	std::vector<pid_t> stopped;
};

TEST_P(DisplayStall, TwoSignalsEndItAtOnceAndOneOnceTheDisplayAnswers)
{
	const Stall &stall = GetParam();
	const std::vector<std::string> before = OurChildren(); // the session's
	fv::ChildOptions options = Options();
	std::string console = expected::kFullRun;
	if (stall.terminal) {
		options.output = fv::Output::kPty;
		console = OnTerminal(console);
	}
	AddProbe(&options);
	ASSERT_NO_FATAL_FAILURE(Start(options));
	if (stall.terminal) {
		ASSERT_NO_FATAL_FAILURE(Echo(true));
	}
	std::string why;
	ASSERT_TRUE(session->WaitForWindow(&child, WindowMs(), &why)) << why << "; output: " << child.out;
	ASSERT_TRUE(fv::WaitForOutput(&child, console, Bound(kWait))) << child.out;

	StopServer();
	ASSERT_NO_FATAL_FAILURE(WaitStalled());
	ASSERT_NO_FATAL_FAILURE(Signal());
	if (stall.terminal) {
		// Echoed once the terminal has sent the signal.
		console += "^C";
		ASSERT_TRUE(fv::WaitForOutput(&child, console, Bound(kWait))) << child.out;
	}
	ASSERT_NO_FATAL_FAILURE(WaitTaken());
	if (stall.signals == 2) {
		// The echo of a second ^C would race with the program's line.
		if (stall.terminal) {
			ASSERT_NO_FATAL_FAILURE(Echo(false));
		}
		ASSERT_NO_FATAL_FAILURE(Signal());
	} else {
		Resume();
	}
	bool ended = fv::WaitExit(&child, Bound(kWait));
	Resume();
	fv::Kill(&child);
	ASSERT_TRUE(ended) << "the program did not end; output: " << child.out << "; stderr: " << child.err;
	ASSERT_TRUE(WIFEXITED(child.wait_status)) << "ended by signal " << WTERMSIG(child.wait_status);
	const std::string err = stall.signals == 1 ? expected::kClosing : expected::kDisplayStalled;
	EXPECT_EQ(fv::ExitCode(child), stall.signals == 1 ? 0 : 1);
	if (stall.terminal) {
		EXPECT_EQ(child.out, console + OnTerminal(err));
	} else {
		EXPECT_EQ(child.out, console);
		EXPECT_EQ(child.err, err);
	}
	EXPECT_EQ(NewChildren(before), std::vector<std::string>{});
}

FV_INSTANTIATE_ROWS(SessionAndWay, DisplayStall, Stalls(), 0);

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
