// The program as a child process on pipes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What /proc tells of the child.
#include "procfs.h"

namespace fv {

struct ChildOptions {
	std::vector<std::string> argv;                             // argv[0] is the path
	std::vector<std::pair<std::string, std::string>> setenv;   // added or replaced
	std::vector<std::string> unsetenv;                         // wins over setenv
	std::string cwd;                                           // empty: inherit
	bool stdout_reader_gone = false; // stdout is a pipe whose read end is closed
};

struct Child {
	pid_t pid = -1;
	int out_fd = -1, err_fd = -1;
	std::string out, err;   // everything read so far
	bool exited = false;
	int wait_status = 0;    // as from waitpid, once exited
	struct rusage usage {}; // the child's own, once exited
};

// For a child between fork and exec: every signal at its default, none
// blocked, and killed if the parent dies.
void ResetChildSignals();
// The calling process's environment with entries added, replaced or removed
// (a removal wins).
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>> &set,
                                          const std::vector<std::string> &unset = {});

// Starts the child with stdin on /dev/null and all signal dispositions at
// their defaults. It is killed if the calling process dies.
bool Spawn(const ChildOptions &options, Child *child, std::string *error);
// Reads whatever the child writes for up to timeout_ms (returns early on exit).
void Pump(Child *child, int timeout_ms);
// Pumps until stdout contains text; false on timeout or exit without it.
bool WaitForOutput(Child *child, const std::string &text, int timeout_ms);
// Pumps until the child exits and its pipes are drained; false on timeout.
bool WaitExit(Child *child, int timeout_ms);
// SIGKILL and reap, if still running.
void Kill(Child *child);
// Exit status 0..255, or -1 when it did not exit normally (signal).
int ExitCode(const Child &child);

// The live frame count that the preloaded probe keeps in a file
// (FV_PROBE_COUNTER=path), mapped so it is read without touching the program.
// The file is created empty here and removed at the end.
class FrameCounter {
public:
	explicit FrameCounter(const std::string &path);
	~FrameCounter();
	FrameCounter(const FrameCounter &) = delete;
	FrameCounter &operator=(const FrameCounter &) = delete;
	bool Ok() const { return value_ != nullptr; }
	uint64_t Frames() const { return value_ ? *value_ : 0; }

private:
	std::string path_;
	volatile const uint64_t *value_ = nullptr;
};

// The full path of a program found on PATH (a name with a slash: itself, if
// it can be run), or empty.
std::string FindOnPath(const std::string &name);
// Milliseconds on the monotonic clock.
double NowMs();
// A whole file's bytes (empty if it cannot be read; *exists tells which).
std::string ReadFile(const std::string &path, bool *exists = nullptr);

} // namespace fv
