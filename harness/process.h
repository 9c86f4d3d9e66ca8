// A child process: started with its output on pipes, on a pseudo-terminal, in
// a file or inherited; read, waited for, stopped: the program, X servers,
// compositors and the tools run beside them.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

namespace fv {

// Where the child's stdout and stderr go.
enum class Output {
	kPipes,   // two pipes, read into Child::out and Child::err
	kPty,     // stdin, stdout and stderr the slave of a new pseudo-terminal
	          // (80x25) that is the child's controlling terminal, in a session
	          // of its own; all it writes is read into Child::out
	kFile,    // both appended to ChildOptions::output_file, not read
	kInherit, // both the caller's
};

struct ChildOptions {
	std::vector<std::string> argv;                             // argv[0]: a path, or a name found on PATH
	std::vector<std::pair<std::string, std::string>> setenv;   // added or replaced; the last of a name wins
	std::vector<std::string> unsetenv;                         // wins over setenv
	std::string cwd;                                           // empty: inherit
	Output output = Output::kPipes;
	std::string output_file;         // for Output::kFile
	bool stdout_reader_gone = false; // kPipes: stdout's read end is closed at once
	std::vector<int> keep_fds;       // the caller's descriptors left open across exec; no other is
	// Closed in the child once its standard descriptors are in place, just
	// before exec: 0, 1 or 2 for a stream that whoever started it had closed.
	std::vector<int> closed_fds;
	// Limits of the child's, soft and hard alike, from exec on: each a
	// resource (RLIMIT_NOFILE, RLIMIT_AS...) and its value.
	std::vector<std::pair<int, rlim_t>> limits;
	uid_t uid = static_cast<uid_t>(-1); // not -1: run as this user and group
	gid_t gid = static_cast<gid_t>(-1);
};

struct Child {
	pid_t pid = -1;
	int out_fd = -1, err_fd = -1; // pipes, or the terminal's master in out_fd
	bool pty = false;
	// On a terminal: its modes (tcgetattr on the master) as it was made,
	// before the child ran, and as they were when the master was closed, once
	// every writer had gone or at Kill (modes_at_end_read says it was read).
	struct termios modes_at_start {}, modes_at_end {};
	bool modes_at_end_read = false;
	std::string out, err;   // everything read so far
	bool exited = false;
	int wait_status = 0;    // as from waitpid, once exited
	struct rusage usage {}; // the child's own, once exited
};

// Starts the child, stdin on /dev/null (but on a terminal), every signal
// disposition at its default and none blocked. It is killed if the calling
// process dies. False with *error set when it cannot be started; a child that
// starts but cannot exec exits with 127 (126: cannot change directory, user or limits).
bool Spawn(const ChildOptions &options, Child *child, std::string *error);
// Reads whatever the child writes for up to timeout_ms (returns early on exit).
void Pump(Child *child, int timeout_ms);
// Pumps until stdout contains text; false on timeout or exit without it.
bool WaitForOutput(Child *child, const std::string &text, int timeout_ms);
// Pumps until the child exits and its output is drained; false on timeout.
// On a terminal, which the child's own children may hold open, the output is
// what is there once it exits.
bool WaitExit(Child *child, int timeout_ms);
// SIGKILL and reap, if still running; closes its pipes or terminal.
void Kill(Child *child);
// SIGTERM, up to grace_ms to exit (reading its output), then SIGKILL; reaped
// and its descriptors closed. Safe to repeat, and on a child never started.
void Stop(Child *child, int grace_ms);
// Spawn, read everything until the exit, killed after timeout_ms. True when
// it ran and ended in time (whatever its status: ExitCode(*child)); false
// with *error set otherwise, *child holding what was read.
bool RunToEnd(const ChildOptions &options, int timeout_ms, Child *child, std::string *error);
// Exit status 0..255, or -1 when it did not exit normally (signal).
int ExitCode(const Child &child);

// The full path of a program found on PATH (a name with a slash: itself, if
// it can be run), or empty.
std::string FindOnPath(const std::string &name);
// Milliseconds on the monotonic clock.
double NowMs();
// A whole file's bytes (empty if it cannot be read; *exists tells which).
std::string ReadFile(const std::string &path, bool *exists = nullptr);

} // namespace fv
