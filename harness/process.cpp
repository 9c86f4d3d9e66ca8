/*
 * Runs other programs as children, collects what they write and sees to their end. Spawn opens the
 * output's descriptors and forks; ExecChild prepares the child's side and executes the program.
 * From then on the Child struct holds the state: Pump moves output into its buffers, Reap records
 * the exit, and a descriptor of -1 means that stream is closed or was not opened. WaitForOutput,
 * WaitExit and Stop are loops around Pump with a deadline. Kill comes last, as it reaps the child
 * and closes what is still open; RunToEnd and Stop both finish with it.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

extern char **environ;

namespace fv {

namespace {

// One read for each call, so the caller must know that the descriptor is ready. End of file or a
// real error closes it and sets -1, which the waiting loops take as the end of the stream; EINTR
// and EAGAIN leave it for the next round.
void AppendFrom(int *fd, std::string *buffer)
{
	char chunk[4096];
	ssize_t n = read(*fd, chunk, sizeof chunk);
	if (n > 0) {
		buffer->append(chunk, n);
	} else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
		close(*fd);
		*fd = -1;
	}
}

// With WNOHANG it only looks; with 0 it blocks until the child ends. A child is reaped once at
// most, since its pid may belong to another process afterwards.
void Reap(Child *child, int options)
{
	if (child->exited || child->pid < 0)
		return;
	int status;
	struct rusage usage;
	if (wait4(child->pid, &status, options, &usage) == child->pid) {
		child->exited = true;
		child->wait_status = status;
		child->usage = usage;
	}
}

// Closes a child's terminal, its modes read first.
void CloseTerminal(Child *child)
{
	// The modes can only be asked for while the master is open, so this has to come before the
	// close.
	child->modes_at_end_read = tcgetattr(child->out_fd, &child->modes_at_end) == 0;
	close(child->out_fd);
	child->out_fd = -1;
}

// Reads what a child's terminal holds now, without waiting: its master is
// non-blocking, and EIO there means every writer has gone.
void Drain(Child *child)
{
	if (!child->pty)
		return;
	// Reads until the terminal is empty (EAGAIN), which leaves it open, or until its end or an
	// error, which closes it.
	while (child->out_fd >= 0) {
		char chunk[4096];
		ssize_t n = read(child->out_fd, chunk, sizeof chunk);
		if (n > 0)
			child->out.append(chunk, n);
		else if (n < 0 && errno == EINTR)
			continue;
		else if (n < 0 && errno == EAGAIN)
			break;
		else
			CloseTerminal(child);
	}
}

// For a child between fork and exec: every signal at its default, none
// blocked, and killed if the parent dies.
void ResetChildSignals()
{
	// A blocked or ignored signal stays so across exec, so the program would otherwise inherit
	// this process's choices.
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; ++sig)
		signal(sig, SIG_DFL);
	prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The calling process's environment with entries added, replaced or removed
// (a removal wins; of two entries for one name, the later).
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>> &set,
                                          const std::vector<std::string> &unset)
{
	auto unsetting = [&](const std::string &name) {
		for (const auto &u : unset)
			if (u == name)
				return true;
		return false;
	};
	std::vector<std::string> env;
	// Entries that set names are left out here and appended below, so no name appears twice. With
	// A=1 and then A=2 in set, the child gets A=2 alone; with A in unset too, it gets no A.
	for (char **e = environ; *e; ++e) {
		std::string entry = *e;
		std::string name = entry.substr(0, entry.find('='));
		bool replaced = false;
		for (const auto &s : set)
			replaced = replaced || s.first == name;
		if (!replaced && !unsetting(name))
			env.push_back(entry);
	}
	for (auto s = set.begin(); s != set.end(); ++s) {
		auto later = [&](const std::pair<std::string, std::string> &t) { return t.first == s->first; };
		if (!unsetting(s->first) && std::find_if(s + 1, set.end(), later) == set.end())
			env.push_back(s->first + "=" + s->second);
	}
	return env;
}

} // namespace

std::string FindOnPath(const std::string &name)
{
	// A name with a slash is a path already and is not looked up, as in a shell.
	if (name.find('/') != std::string::npos)
		return access(name.c_str(), X_OK) == 0 ? name : "";
	const char *path = getenv("PATH");
	std::stringstream dirs(path ? path : "/usr/bin:/bin");
	std::string dir;
	while (std::getline(dirs, dir, ':')) {
		// An empty entry in PATH, as between the colons of /usr/bin::/bin, means the current
		// directory.
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return "";
}

// Monotonic, so a change of the system's clock does not move a deadline. Only differences between
// two values mean anything.
double NowMs()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A file that cannot be opened gives an empty string, just like an empty file; exists tells the
// two apart.
std::string ReadFile(const std::string &path, bool *exists)
{
	std::ifstream in(path, std::ios::binary);
	if (exists)
		*exists = static_cast<bool>(in);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

namespace {

// The descriptors a child's output goes to: pipes (read end, write end), a
// terminal's master and its slave's name, or a file in out[1].
struct OutputEnds {
	int out[2] = {-1, -1}, err[2] = {-1, -1}, master = -1;
	std::string slave;

	// For the paths where Spawn fails. Once it succeeds, the reading ends or the master belong to
	// the Child.
	void Close()
	{
		for (int fd : {out[0], out[1], err[0], err[1], master})
			if (fd >= 0)
				close(fd);
	}
};

bool OpenOutput(const ChildOptions &options, OutputEnds *ends, std::string *error)
{
	// The message is made before Close, since closing may change errno.
	auto fail = [&](const char *what) {
		*error = std::string(what) + ": " + strerror(errno);
		ends->Close();
		return false;
	};
	switch (options.output) {
	case Output::kPipes:
		// Close-on-exec keeps these ends out of other programs; a write end held elsewhere would
		// keep the reader from seeing the end of the output.
		if (pipe2(ends->out, O_CLOEXEC) != 0 || pipe2(ends->err, O_CLOEXEC) != 0)
			return fail("pipe");
		// With no reader from the start, the child's first write to its output gets SIGPIPE, or
		// EPIPE if it ignores that signal.
		if (options.stdout_reader_gone) {
			close(ends->out[0]);
			ends->out[0] = -1;
		}
		break;
	case Output::kPty: {
		ends->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
		char name[128];
		if (ends->master < 0 || grantpt(ends->master) != 0 || unlockpt(ends->master) != 0 ||
		    ptsname_r(ends->master, name, sizeof name) != 0)
			return fail("pseudo-terminal");
		ends->slave = name;
		break;
	}
	case Output::kFile:
		// Appends, so what an earlier run wrote to the file stays.
		ends->out[1] = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
		if (ends->out[1] < 0)
			return fail(options.output_file.c_str());
		break;
	// Every descriptor stays -1, so ExecChild replaces only standard input and the child writes
	// where this process does.
	case Output::kInherit:
		break;
	}
	return true;
}

// In the child, between fork and exec: its standard descriptors, the
// descriptors it keeps (no other), its user and directory, then the program.
[[noreturn]] void ExecChild(const ChildOptions &options, const OutputEnds &ends, char *const argv[],
                            char *const envp[])
{
	// Comes first, so that the child dies with its parent during the rest of the setup too.
	ResetChildSignals();
	if (options.output == Output::kPty) {
		// A session leader's first terminal becomes its controlling one.
		setsid();
		int tty = open(ends.slave.c_str(), O_RDWR);
		struct winsize size = {};
		size.ws_row = 25;
		size.ws_col = 80;
		ioctl(tty, TIOCSWINSZ, &size);
		dup2(tty, 0);
		dup2(tty, 1);
		dup2(tty, 2);
	} else {
		// A program that reads its input meets the end of file at once instead of waiting for
		// someone to type.
		int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		if (ends.out[1] >= 0)
			dup2(ends.out[1], 1);
		// Without a pipe of its own, standard error joins standard output, as for a file.
		if (ends.err[1] >= 0)
			dup2(ends.err[1], 2);
		else if (ends.out[1] >= 0)
			dup2(ends.out[1], 2);
	}
	// Nothing else this process has open is the child's: neither what it
	// got from whoever started it nor the descriptors opened above.
	if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
		for (int fd = 3; fd < sysconf(_SC_OPEN_MAX); ++fd)
			fcntl(fd, F_SETFD, FD_CLOEXEC);
	// After the sweep above, which would mark these descriptors again.
	for (int fd : options.keep_fds)
		fcntl(fd, F_SETFD, 0);
	// May name 0, 1 or 2 as well, so it has to follow the dup2 calls that fill them.
	for (int fd : options.closed_fds)
		close(fd);
	if (options.uid != static_cast<uid_t>(-1)) {
		// The user goes last: once it is changed, the process may no longer have the right to
		// change its groups.
		if (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0)
			_exit(126);
		// A change of user clears the parent-death signal.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
	}
	// Entered as the new user, so that user needs access to the directory.
	if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
		_exit(126);
	for (const auto &[resource, value] : options.limits) {
		struct rlimit limit = {value, value};
		if (setrlimit(resource, &limit) != 0)
			_exit(126);
	}
	// Returns only on failure. As in shells, 127 says the program could not be executed, while 126
	// here marks a failed step of the setup. _exit leaves alone the exit handlers and unwritten
	// stdio buffers copied from the parent.
	execve(argv[0], argv, envp);
	_exit(127);
}

} // namespace

bool Spawn(const ChildOptions &options, Child *child, std::string *error)
{
	// Looked up before the fork, so a missing program is an error of Spawn and not a child that
	// ends with 127.
	std::string path = options.argv.empty() ? "" : FindOnPath(options.argv[0]);
	if (path.empty()) {
		*error = (options.argv.empty() ? std::string("no program") : options.argv[0]) +
		         " cannot be run (not found, or not executable)";
		return false;
	}
	OutputEnds ends;
	if (!OpenOutput(options, &ends, error))
		return false;
	struct termios modes_at_start = {};
	// Read before the fork, while the program cannot have changed them yet.
	if (ends.master >= 0)
		tcgetattr(ends.master, &modes_at_start);

	std::vector<std::string> env = ChildEnvironment(options.setenv, options.unsetenv);
	// These arrays point into the strings of env and args, which must not be changed or moved
	// before the fork. Building them here also spares the child that work between fork and exec.
	std::vector<char *> envp, argv;
	for (auto &e : env)
		envp.push_back(&e[0]);
	envp.push_back(nullptr);
	std::vector<std::string> args = options.argv;
	args[0] = path;
	for (auto &a : args)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);

	pid_t pid = fork();
	if (pid == 0)
		ExecChild(options, ends, argv.data(), envp.data());
	if (pid < 0) {
		*error = std::string("fork: ") + strerror(errno);
		ends.Close();
		return false;
	}
	// The child has its own copies. If the parent kept the write ends, its reads would not reach
	// the end of file when the child exits.
	for (int fd : {ends.out[1], ends.err[1]})
		if (fd >= 0)
			close(fd);
	*child = Child();
	child->pid = pid;
	child->modes_at_start = modes_at_start;
	if (ends.master >= 0) {
		// Drain reads until EAGAIN and would block on an empty terminal without this.
		fcntl(ends.master, F_SETFL, fcntl(ends.master, F_GETFL) | O_NONBLOCK);
		child->out_fd = ends.master;
		child->pty = true;
	} else {
		child->out_fd = ends.out[0];
		child->err_fd = ends.err[0];
	}
	return true;
}

// One round of waiting, which may return early or with nothing new, so callers loop and check
// their own condition.
void Pump(Child *child, int timeout_ms)
{
	struct pollfd p[2];
	int n = 0;
	if (child->out_fd >= 0)
		p[n++] = {child->out_fd, POLLIN, 0};
	if (child->err_fd >= 0)
		p[n++] = {child->err_fd, POLLIN, 0};
	if (n == 0 || (child->pty && child->exited)) {
		// Nothing to read but what a terminal still holds: all that is left
		// to wait for is the exit.
		Drain(child);
		double deadline = NowMs() + timeout_ms;
		for (Reap(child, WNOHANG); !child->exited && NowMs() < deadline; Reap(child, WNOHANG))
			usleep(1000);
		return;
	}
	// Short polls on a terminal: the exit is seen by waitpid, not there.
	if (poll(p, n, child->pty && timeout_ms > 20 ? 20 : timeout_ms) <= 0) {
		if (child->pty)
			Reap(child, WNOHANG);
		return;
	}
	for (int i = 0; i < n; ++i) {
		// A hang-up counts as something to read: the read then finds the end and closes the
		// descriptor. Skipping it would make poll return at once every time.
		if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
			continue;
		if (p[i].fd == child->out_fd && child->pty)
			Drain(child);
		else if (p[i].fd == child->out_fd)
			AppendFrom(&child->out_fd, &child->out);
		else
			AppendFrom(&child->err_fd, &child->err);
	}
}

// Searches all the standard output collected so far, not standard error, so text that came before
// the call counts too.
bool WaitForOutput(Child *child, const std::string &text, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	while (child->out.find(text) == std::string::npos) {
		if (child->out_fd < 0 || NowMs() >= deadline || (child->pty && child->exited))
			return false;
		// Rounded up: with 0.4 ms left it waits 1 ms, where 0 would make the loop spin.
		Pump(child, static_cast<int>(deadline - NowMs()) + 1);
	}
	return true;
}

// With pipes, the exit is not enough: both must reach their end too, so that no output is lost. A
// descendant that keeps one open therefore delays this until the timeout. A terminal is drained
// once and not waited for.
bool WaitExit(Child *child, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	for (;;) {
		Reap(child, WNOHANG);
		if (child->exited && child->pty) {
			Drain(child);
			return true;
		}
		if (child->exited && child->out_fd < 0 && child->err_fd < 0)
			return true;
		double left = deadline - NowMs();
		if (left <= 0)
			return false;
		// Slices of 20 ms at most, so the exit is noticed even while a pipe stays open and silent.
		Pump(child, left < 20 ? static_cast<int>(left) + 1 : 20);
	}
}

void Kill(Child *child)
{
	// The pid must be positive, as kill gives 0 and -1 the meaning of many processes, and not yet
	// reaped, as its number may be in use again.
	if (child->pid > 0 && !child->exited) {
		kill(child->pid, SIGKILL);
		// Blocks, but SIGKILL cannot be caught or ignored.
		Reap(child, 0);
	}
	Drain(child);
	// Still open if another process holds the terminal; closed through CloseTerminal so that the
	// final modes are recorded.
	if (child->pty && child->out_fd >= 0)
		CloseTerminal(child);
	if (child->out_fd >= 0)
		close(child->out_fd);
	if (child->err_fd >= 0)
		close(child->err_fd);
	child->out_fd = child->err_fd = -1;
}

void Stop(Child *child, int grace_ms)
{
	if (child->pid > 0 && !child->exited) {
		kill(child->pid, SIGTERM);
		double deadline = NowMs() + grace_ms;
		// Output is read during the grace period too, since a child stuck writing to a full pipe
		// could not get as far as exiting.
		for (Reap(child, WNOHANG); !child->exited && NowMs() < deadline; Reap(child, WNOHANG))
			Pump(child, 10);
	}
	Kill(child);
}

// True means only that the program ended in time, whatever its exit code, so callers check
// ExitCode as well. The output stays in child after the descriptors are closed.
bool RunToEnd(const ChildOptions &options, int timeout_ms, Child *child, std::string *error)
{
	if (!Spawn(options, child, error))
		return false;
	bool ended = WaitExit(child, timeout_ms);
	Kill(child);
	if (!ended)
		*error = options.argv[0] + " did not end within " + std::to_string(timeout_ms) + " ms";
	return ended;
}

// -1 covers a child still running and one ended by a signal; it cannot be mistaken for a real
// code, which lies between 0 and 255.
int ExitCode(const Child &child)
{
	if (!child.exited || !WIFEXITED(child.wait_status))
		return -1;
	return WEXITSTATUS(child.wait_status);
}

} // namespace fv
