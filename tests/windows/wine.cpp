#include "wine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"


namespace fv {

namespace {

const std::string kState = FV_WINE_STATE;

std::vector<char *> Pointers(std::vector<std::string> &strings)
{
	std::vector<char *> pointers;
	for (auto &s : strings)
		pointers.push_back(&s[0]);
	pointers.push_back(nullptr);
	return pointers;
}

// What make windows-for-test wrote down when it could not install or fetch
// something, or empty.
std::string Unavailable(const char *file)
{
	std::string reason = ReadFile(std::string(FV_WINDOWS_BUILD) + "/" + file);
	while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
		reason.pop_back();
	return reason;
}

} // namespace

std::string WindowsBuildUnavailable(const std::string &reason_file, const std::vector<std::string> &files)
{
	for (const std::string &file : {std::string("unavailable.txt"), reason_file}) {
		std::string reason = file.empty() ? "" : Unavailable(file.c_str());
		if (!reason.empty())
			return reason;
	}
	for (const std::string &file : files) {
		std::string path = std::string(FV_WINDOWS_BUILD) + "/" + file;
		if (access(path.c_str(), R_OK) != 0)
			return path + " is not built (make windows builds it)";
	}
	return "";
}

std::string WineUnavailable(const std::string &reason_file, const std::vector<std::string> &files)
{
	std::string reason = WindowsBuildUnavailable(reason_file, files);
	if (reason.empty())
		reason = Unavailable("wine-unavailable.txt");
	if (!reason.empty())
		return reason;
	for (const char *tool : {"wine", "wineboot", "wineserver", "Xvfb"})
		if (FindOnPath(tool).empty())
			return std::string(tool) + " is not installed (make windows-for-test installs it)";
	// Debian's wine runs 32-bit programs only with the loader from wine32:i386.
	if (access("/usr/lib/wine/wine", X_OK) != 0)
		return "wine32 (i386) is not installed (make windows-for-test installs it)";
	return "";
}

std::string WinePrefix()
{
	return kState + "/prefix";
}

Env WineEnv(const std::string &display)
{
	std::string home = kState + "/home";
	Env env = {
		{"WINEPREFIX", WinePrefix()},
		{"WINEARCH", "win32"},
		{"WINEDEBUG", "-all"},
		{"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
		{"HOME", home},
		{"XDG_CONFIG_HOME", home + "/.config"},
		{"XDG_DATA_HOME", home + "/.local/share"},
		{"XDG_CACHE_HOME", home + "/.cache"},
		{"XDG_DESKTOP_DIR", home + "/Desktop"},
		{"DISPLAY", display},
	};
	return env;
}

int RunToEnd(const std::vector<std::string> &argv, const Env &env, int timeout_ms,
             std::string *output)
{
	ChildOptions options;
	options.argv = argv;
	options.setenv = env;
	if (options.argv[0].find('/') == std::string::npos)
		options.argv[0] = FindOnPath(options.argv[0]);
	// An empty DISPLAY keeps a command that needs no window off any X server.
	for (const auto &e : env)
		if (e.first == "DISPLAY" && e.second.empty())
			options.unsetenv.push_back("DISPLAY");
	Child child;
	std::string error;
	if (options.argv[0].empty() || !Spawn(options, &child, &error)) {
		*output = argv[0] + ": cannot run " + error;
		return -1;
	}
	bool ended = WaitExit(&child, timeout_ms);
	*output = child.out + child.err;
	if (!ended) {
		Kill(&child);
		*output += "\n(" + argv[0] + " did not end in time)";
		return -1;
	}
	return ExitCode(child);
}

bool WineConsoleIsTheTerminal()
{
	std::string version;
	RunToEnd({"wine", "--version"}, {{"DISPLAY", ""}}, 30000, &version);
	// "wine-8.0 (Debian 8.0~repack-4)"
	return version.rfind("wine-", 0) == 0 && atoi(version.c_str() + 5) <= 8;
}

bool ReadWineConsole(const std::string &display, const std::string &name, std::vector<std::string> *rows,
                     std::string *error)
{
	std::string file = kState + "/console.txt", output;
	std::filesystem::remove(file);
	int status = RunToEnd({"wine", FV_CONSOLE_READER, name, file}, WineEnv(display), 30000, &output);
	if (status != 0) {
		*error = "console-reader.exe ended with " + std::to_string(status) + ": " + output;
		return false;
	}
	std::istringstream in(ReadFile(file));
	rows->clear();
	for (std::string row; std::getline(in, row);)
		rows->push_back(row);
	return true;
}

bool EnsureWinePrefix(bool fresh, std::string *error)
{
	namespace fs = std::filesystem;
	std::string ready = WinePrefix() + "/.fv-ready";
	if (!fresh && access(ready.c_str(), F_OK) == 0)
		return true;
	std::error_code ec;
	fs::remove_all(WinePrefix(), ec);
	fs::create_directories(kState + "/home", ec);

	Env env = WineEnv("");
	std::string output;
	int status = RunToEnd({"wineboot", "--init"}, env, 150000, &output);
	if (status != 0) {
		*error = "wineboot --init failed (status " + std::to_string(status) + "): " + output;
		return false;
	}
	status = RunToEnd({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
	                   "/d", "N", "/f"},
	                  env, 60000, &output);
	if (status != 0) {
		*error = "wine reg add failed (status " + std::to_string(status) + "): " + output;
		return false;
	}
	// The registry reaches user.reg only when the server saves it at exit.
	if (!WaitWineserver("", error))
		return false;
	std::ofstream(ready) << "ready\n";
	return true;
}

bool WaitWineserver(const std::string &display, std::string *error)
{
	std::string output;
	int status = RunToEnd({"wineserver", "-w"}, WineEnv(display), 60000, &output);
	if (status != 0) {
		*error = "wineserver -w failed (status " + std::to_string(status) + "): " + output;
		return false;
	}
	return true;
}

bool SpawnOnPty(const std::vector<std::string> &argv, const Env &env, const std::string &cwd,
                PtyChild *child, std::string *error)
{
	std::vector<std::string> args = argv;
	if (args[0].find('/') == std::string::npos)
		args[0] = FindOnPath(args[0]);
	if (args[0].empty()) {
		*error = argv[0] + " not found on PATH";
		return false;
	}
	std::vector<std::string> envs = ChildEnvironment(env);
	std::vector<char *> arg_pointers = Pointers(args), env_pointers = Pointers(envs);

	struct winsize size = {};
	size.ws_row = 25;
	size.ws_col = 80;
	int master = -1;
	pid_t pid = forkpty(&master, nullptr, nullptr, &size);
	if (pid < 0) {
		*error = std::string("forkpty: ") + strerror(errno);
		return false;
	}
	if (pid == 0) {
		ResetChildSignals();
		if (!cwd.empty() && chdir(cwd.c_str()) != 0)
			_exit(126);
		execve(args[0].c_str(), arg_pointers.data(), env_pointers.data());
		_exit(127);
	}
	fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
	fcntl(master, F_SETFD, FD_CLOEXEC);
	child->pid = pid;
	child->master = master;
	return true;
}

void DrainPty(PtyChild *child)
{
	char chunk[4096];
	while (child->master >= 0) {
		ssize_t n = read(child->master, chunk, sizeof chunk);
		if (n > 0)
			child->output.append(chunk, n);
		else if (n < 0 && errno == EINTR)
			continue;
		else
			break; // EAGAIN: nothing more now; EIO: every writer has gone
	}
}

void PumpPty(PtyChild *child, int timeout_ms)
{
	if (!child->exited && waitpid(child->pid, &child->wait_status, WNOHANG) == child->pid)
		child->exited = true;
	if (child->exited || child->master < 0) {
		DrainPty(child);
		return;
	}
	struct pollfd p = {child->master, POLLIN, 0};
	// Short polls: the exit is seen by waitpid, not on the terminal, which
	// Wine's own processes may still hold open.
	if (poll(&p, 1, timeout_ms < 20 ? timeout_ms : 20) > 0)
		DrainPty(child);
}

bool WaitPtyExit(PtyChild *child, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	while (!child->exited) {
		double left = deadline - NowMs();
		if (left <= 0)
			return false;
		PumpPty(child, static_cast<int>(left) + 1);
	}
	DrainPty(child);
	return true;
}

void ClosePty(PtyChild *child)
{
	if (child->pid > 0 && !child->exited) {
		kill(child->pid, SIGKILL);
		waitpid(child->pid, &child->wait_status, 0);
		child->exited = true;
	}
	DrainPty(child);
	if (child->master >= 0)
		close(child->master);
	child->master = -1;
}

int PtyExitCode(const PtyChild &child)
{
	if (!child.exited || !WIFEXITED(child.wait_status))
		return -1;
	return WEXITSTATUS(child.wait_status);
}

std::vector<std::string> TerminalLines(const std::string &output)
{
	std::vector<std::string> screen(1);
	size_t row = 0, col = 0;
	auto line = [&]() -> std::string & {
		if (screen.size() <= row)
			screen.resize(row + 1);
		return screen[row];
	};
	for (size_t i = 0; i < output.size(); ++i) {
		char c = output[i];
		if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
			// CSI: parameters, then one final byte in @..~.
			size_t j = i + 2;
			std::string params;
			while (j < output.size() && !(output[j] >= '@' && output[j] <= '~'))
				params += output[j++];
			if (j >= output.size())
				break;
			char final = output[j];
			bool private_mode = !params.empty() && params[0] == '?';
			std::vector<long> n;
			std::stringstream ps(private_mode ? params.substr(1) : params);
			std::string field;
			while (std::getline(ps, field, ';'))
				n.push_back(field.empty() ? 0 : strtol(field.c_str(), nullptr, 10));
			long n0 = n.empty() || n[0] == 0 ? 1 : n[0];
			if (private_mode) {
				// Cursor visibility and other modes change no text.
			} else if (final == 'C') {
				col += n0;
			} else if (final == 'D') {
				col = col > static_cast<size_t>(n0) ? col - n0 : 0;
			} else if (final == 'A') {
				row = row > static_cast<size_t>(n0) ? row - n0 : 0;
			} else if (final == 'B') {
				row += n0;
			} else if (final == 'G') {
				col = n0 - 1;
			} else if (final == 'H' || final == 'f') {
				row = n0 - 1;
				col = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
			} else if (final == 'K') {
				long mode = n.empty() ? 0 : n[0];
				std::string &l = line();
				if (mode == 0 && l.size() > col)
					l.resize(col);
				else if (mode == 1)
					l.replace(0, std::min(col + 1, l.size()), std::min(col + 1, l.size()), ' ');
				else if (mode == 2)
					l.clear();
			} else if (final == 'J') {
				long mode = n.empty() ? 0 : n[0];
				if (mode == 2 || mode == 3) {
					screen.assign(1, "");
				} else if (mode == 0) {
					if (line().size() > col)
						line().resize(col);
					screen.resize(row + 1);
				}
			}
			i = j;
		} else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == ']') {
			// OSC, such as a window title: ends with BEL or ESC backslash.
			size_t j = i + 2;
			while (j < output.size() && output[j] != '\a' &&
			       !(output[j] == '\x1b' && j + 1 < output.size() && output[j + 1] == '\\'))
				++j;
			i = j < output.size() && output[j] == '\x1b' ? j + 1 : j;
		} else if (c == '\x1b') {
			++i; // a two-byte escape
		} else if (c == '\r') {
			col = 0;
		} else if (c == '\n') {
			++row;
			line();
		} else if (c == '\b') {
			col = col ? col - 1 : 0;
		} else if (c == '\t') {
			col = (col / 8 + 1) * 8;
		} else if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f') {
			std::string &l = line();
			if (l.size() <= col)
				l.resize(col + 1, ' ');
			l[col++] = c;
		}
	}
	for (auto &l : screen)
		while (!l.empty() && l.back() == ' ')
			l.pop_back();
	while (!screen.empty() && screen.back().empty())
		screen.pop_back();
	return screen;
}

} // namespace fv
