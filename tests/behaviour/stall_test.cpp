// The program's X server or compositor stopped under it (SIGSTOP), as when
// the network to a remote X display hangs or a compositor freezes: SDL waits
// for it inside a frame, and the close request SDL makes of a SIGTERM or
// SIGINT goes unread. A second signal must end the program at once, with
// status 1 and its line, leaving nothing running; a single one must still end
// it normally once the display answers again.
#include <signal.h>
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
	// Until the program draws no more, held up inside SDL by the stopped
	// server: SDL3 on Wayland draws a few more frames first, and a close
	// request read then would end the program as usual. A frame takes 10 ms.
	void WaitStalled()
	{
		constexpr double kQuietMs = 500;
		double deadline = fv::NowMs() + kWait, since = fv::NowMs();
		for (uint64_t frames = counter.Frames(); fv::NowMs() < deadline && !child.exited;) {
			fv::Pump(&child, 10);
			if (counter.Frames() != frames) {
				frames = counter.Frames();
				since = fv::NowMs();
			} else if (fv::NowMs() - since >= kQuietMs) {
				return;
			}
		}
		FAIL() << "the program draws on with its display stopped; output: " << child.out;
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
		double deadline = fv::NowMs() + kWait;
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
	ASSERT_TRUE(session->WaitForWindow(&child, kWait, &why)) << why << "; output: " << child.out;
	ASSERT_TRUE(fv::WaitForOutput(&child, console, kWait)) << child.out;

	StopServer();
	ASSERT_NO_FATAL_FAILURE(WaitStalled());
	ASSERT_NO_FATAL_FAILURE(Signal());
	if (stall.terminal) {
		// Echoed once the terminal has sent the signal.
		console += "^C";
		ASSERT_TRUE(fv::WaitForOutput(&child, console, kWait)) << child.out;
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
	bool ended = fv::WaitExit(&child, kWait);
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
	ASSERT_TRUE(fv::WaitExit(&child, kWait)) << "the program did not end; stderr: " << child.err;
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
