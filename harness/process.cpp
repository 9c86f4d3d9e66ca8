#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

extern char **environ;

namespace fv {

namespace {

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

} // namespace

void ResetChildSignals()
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; ++sig)
		signal(sig, SIG_DFL);
	prctl(PR_SET_PDEATHSIG, SIGKILL);
}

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
	for (char **e = environ; *e; ++e) {
		std::string entry = *e;
		std::string name = entry.substr(0, entry.find('='));
		bool replaced = false;
		for (const auto &s : set)
			replaced = replaced || s.first == name;
		if (!replaced && !unsetting(name))
			env.push_back(entry);
	}
	for (const auto &s : set)
		if (!unsetting(s.first))
			env.push_back(s.first + "=" + s.second);
	return env;
}

std::string FindOnPath(const std::string &name)
{
	if (name.find('/') != std::string::npos)
		return access(name.c_str(), X_OK) == 0 ? name : "";
	const char *path = getenv("PATH");
	std::stringstream dirs(path ? path : "/usr/bin:/bin");
	std::string dir;
	while (std::getline(dirs, dir, ':')) {
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return "";
}

double NowMs()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string ReadFile(const std::string &path, bool *exists)
{
	std::ifstream in(path, std::ios::binary);
	if (exists)
		*exists = static_cast<bool>(in);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

bool Spawn(const ChildOptions &options, Child *child, std::string *error)
{
	int out[2], err[2];
	if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
		*error = std::string("pipe: ") + strerror(errno);
		return false;
	}
	if (options.stdout_reader_gone) {
		close(out[0]);
		out[0] = -1;
	}

	std::vector<std::string> env = ChildEnvironment(options.setenv, options.unsetenv);
	std::vector<char *> envp, argv;
	for (auto &e : env)
		envp.push_back(&e[0]);
	envp.push_back(nullptr);
	std::vector<std::string> args = options.argv;
	for (auto &a : args)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);

	pid_t pid = fork();
	if (pid == 0) {
		ResetChildSignals();
		int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
			_exit(126);
		execve(argv[0], argv.data(), envp.data());
		_exit(127);
	}
	close(out[1]);
	close(err[1]);
	if (pid < 0) {
		if (out[0] >= 0)
			close(out[0]);
		close(err[0]);
		*error = std::string("fork: ") + strerror(errno);
		return false;
	}
	child->pid = pid;
	child->out_fd = out[0];
	child->err_fd = err[0];
	return true;
}

void Pump(Child *child, int timeout_ms)
{
	struct pollfd p[2];
	int n = 0;
	if (child->out_fd >= 0)
		p[n++] = {child->out_fd, POLLIN, 0};
	if (child->err_fd >= 0)
		p[n++] = {child->err_fd, POLLIN, 0};
	if (n == 0) {
		// Both pipes are closed: all that is left to wait for is the exit.
		double deadline = NowMs() + timeout_ms;
		for (Reap(child, WNOHANG); !child->exited && NowMs() < deadline; Reap(child, WNOHANG))
			usleep(1000);
		return;
	}
	if (poll(p, n, timeout_ms) <= 0)
		return;
	for (int i = 0; i < n; ++i) {
		if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
			continue;
		if (p[i].fd == child->out_fd)
			AppendFrom(&child->out_fd, &child->out);
		else
			AppendFrom(&child->err_fd, &child->err);
	}
}

bool WaitForOutput(Child *child, const std::string &text, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	while (child->out.find(text) == std::string::npos) {
		if (child->out_fd < 0 || NowMs() >= deadline)
			return false;
		Pump(child, static_cast<int>(deadline - NowMs()) + 1);
	}
	return true;
}

bool WaitExit(Child *child, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	for (;;) {
		Reap(child, WNOHANG);
		if (child->exited && child->out_fd < 0 && child->err_fd < 0)
			return true;
		double left = deadline - NowMs();
		if (left <= 0)
			return false;
		Pump(child, left < 20 ? static_cast<int>(left) + 1 : 20);
	}
}

void Kill(Child *child)
{
	if (child->pid > 0 && !child->exited) {
		kill(child->pid, SIGKILL);
		Reap(child, 0);
	}
	if (child->out_fd >= 0)
		close(child->out_fd);
	if (child->err_fd >= 0)
		close(child->err_fd);
	child->out_fd = child->err_fd = -1;
}

int ExitCode(const Child &child)
{
	if (!child.exited || !WIFEXITED(child.wait_status))
		return -1;
	return WEXITSTATUS(child.wait_status);
}

FrameCounter::FrameCounter(const std::string &path) : path_(path)
{
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd >= 0 && ftruncate(fd, sizeof(uint64_t)) == 0) {
		void *p = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
		if (p != MAP_FAILED)
			value_ = static_cast<volatile const uint64_t *>(p);
	}
	if (fd >= 0)
		close(fd);
}

FrameCounter::~FrameCounter()
{
	if (value_)
		munmap(const_cast<uint64_t *>(value_), sizeof(uint64_t));
	unlink(path_.c_str());
}

} // namespace fv
