// Drives fenetre-verte from outside: a private X server, the program as a
// child process on pipes, and the X requests a user's desktop would make.
#pragma once

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fv {

// The fill colour, red 60, green 120, blue 20, as an RGB565 pixel.
constexpr unsigned long kGreen565 = (60 >> 3) << 11 | (120 >> 2) << 5 | (20 >> 3);

// ---- Private X server ----

struct XServer {
	pid_t pid = -1;
	std::string display; // ":N", chosen by the server itself (-displayfd)
};

// Starts Xvfb with one 640x480 screen of the given depth. False with *error set
// when it cannot.
bool StartXvfb(XServer *server, int depth, std::string *error);
// Terminates the server (SIGTERM, then SIGKILL) and reaps it. Safe to repeat.
void StopXvfb(XServer *server);

// ---- Child process ----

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

// ---- X client side ----

// Connects with an error handler that records errors instead of exiting, so
// that a window that goes away mid-request does not end the test.
Display *Connect(const std::string &display);
// The last X error code seen on any connection (0 when none), and clears it.
int TakeXError();

// The first mapped top-level window of the given size, waiting up to
// timeout_ms for one to appear; None when none does.
Window FindWindow(Display *dpy, int width, int height, int timeout_ms);

struct Image {
	int width = 0, height = 0, depth = 0;
	unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
	std::vector<unsigned long> pixels; // row-major, as the server stores them
};
// Reads the window's contents; false if the window is gone or not viewable.
bool Capture(Display *dpy, Window window, Image *image);
// One channel of a pixel, selected by the image's mask, scaled to 0..255.
unsigned Channel(unsigned long pixel, unsigned long mask);
// True when every pixel of the image is the given value.
bool Uniform(const Image &image, unsigned long pixel);
// Polls until the whole window is the given pixel value.
bool WaitForUniform(Display *dpy, Window window, unsigned long pixel, int timeout_ms);
// Polls, every millisecond, until some mapped top-level window of the given
// size is wholly the given pixel value, and returns it (None on timeout). An
// SDL may replace its first window with another, so no window found early is
// trusted.
Window WaitForWindowShowing(Display *dpy, int width, int height, unsigned long pixel, int timeout_ms);
// Writes the image as an 8-bit RGB PNG.
bool WritePng(const Image &image, const std::string &path, std::string *error);

// Key events sent straight to the window (XSendEvent), as a window manager or
// input method would; needs no focus.
void SendKey(Display *dpy, Window window, KeySym key, bool press);
// Key events through the server's input path (XTest), after giving the window
// the focus, as a real keyboard would.
void TypeKey(Display *dpy, Window window, KeySym key, bool press);
// Pointer motion to (x, y) inside the window, and a button press or release.
void MovePointer(Display *dpy, Window window, int x, int y);
void PressButton(Display *dpy, unsigned button, bool press);
// A flood through the server's input path, queued at once with no wait in
// between: pairs of 'a' press and release, each followed by a pointer motion
// to a new place inside the window (so that each is an event of its own).
void FloodInput(Display *dpy, Window window, int pairs);
// The window manager's close request: WM_PROTOCOLS / WM_DELETE_WINDOW.
void SendClose(Display *dpy, Window window);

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

// ---- Small helpers ----

// The full path of a program found on PATH (a name with a slash: itself, if
// it can be run), or empty.
std::string FindOnPath(const std::string &name);
// Milliseconds on the monotonic clock.
double NowMs();
// A whole file's bytes (empty if it cannot be read; *exists tells which).
std::string ReadFile(const std::string &path, bool *exists = nullptr);

// A process's state, parent and CPU time, from /proc/PID/stat.
struct ProcStat {
	char state = '?';   // R running, S sleeping, Z zombie, ...
	pid_t ppid = -1;
	long utime = 0, stime = 0; // clock ticks, all threads
};
// False when the process is gone.
bool ReadProcStat(pid_t pid, ProcStat *stat);
// Peak and current resident set of a running process, in KiB (-1 if unknown).
long PeakRssKb(pid_t pid);
long RssKb(pid_t pid);
// True when the running process has a mapping whose path contains text.
bool Maps(pid_t pid, const std::string &text);

} // namespace fv
