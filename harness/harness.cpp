/*
 * Starts and watches the tests' child processes, runs an Xvfb, and drives and reads X windows.
 * Spawn fills a Child, Pump moves its output from the pipes into strings, and WaitForOutput and
 * WaitExit repeat Pump until the text or the end arrives. The X functions need a display from
 * Connect, which also installs the error handler; errors land in one process-wide variable that
 * TakeXError reads and clears. The waiting functions poll against deadlines taken from NowMs.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

extern char **environ;

namespace fv {

namespace {

// The code of the last X error on whichever display, 0 for none.
int g_x_error = 0;

// Xlib's default handler ends the process. Recording the error instead makes a window that
// vanishes between two requests an ordinary failure.
int RecordXError(Display *, XErrorEvent *event)
{
	g_x_error = event->error_code;
	return 0;
}

// Makes a single read. At the end of the stream, or on a lasting error, it closes the descriptor
// and sets it to -1, which is how Pump and the waits know that the pipe is finished.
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
	// Once reaped, the pid may belong to another process, so it is not waited for again.
	if (child->exited || child->pid < 0)
		return;
	int status;
	struct rusage usage;
	// With WNOHANG this returns 0 while the child runs and nothing is stored; with options 0 it
	// blocks until the child ends.
	if (wait4(child->pid, &status, options, &usage) == child->pid) {
		child->exited = true;
		child->wait_status = status;
		child->usage = usage;
	}
}

// Reads a number from a line such as "VmRSS:   1234 kB", here 1234: strtol skips the blanks and
// stops at the unit. The colon check keeps a field from matching a longer name that begins with
// it. Gives -1 when the process or the field is not there.
long StatusField(pid_t pid, const char *field)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	size_t length = strlen(field);
	while (std::getline(in, line))
		if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
			return strtol(line.c_str() + length + 1, nullptr, 10);
	return -1;
}

} // namespace

// For the child between fork and exec. Blocked and ignored signals survive an exec, so the program
// would otherwise start with the harness's settings.
void ResetChildSignals()
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; ++sig)
		signal(sig, SIG_DFL);
	// The kernel kills the child when the thread that forked it ends, so a crashed test leaves no
	// servers or programs behind.
	prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Unsetting wins: a name in both lists is left out. An inherited variable that is set anew is
// dropped first, so that the program does not find both values.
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
		// An empty element of PATH means the current directory, as in a shell.
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return "";
}

double NowMs()
{
	struct timespec ts;
	// The monotonic clock, so that setting the system's time does not move a deadline. 2 s and
	// 500000000 ns give 2500.
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string ReadFile(const std::string &path, bool *exists)
{
	std::ifstream in(path, std::ios::binary);
	// A missing file reads as an empty string, just like an empty one; only *exists tells them
	// apart.
	if (exists)
		*exists = static_cast<bool>(in);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

bool ReadProcStat(pid_t pid, ProcStat *stat)
{
	std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
	// The command name may hold spaces and parentheses: fields follow the last ')'.
	size_t paren = text.rfind(')');
	if (paren == std::string::npos)
		return false;
	// Skips the parenthesis and the blank after it to start at field 3, the state. Field 4 is the
	// parent, the loop passes over 5 to 13, and 14 and 15 are the user and system times in clock
	// ticks.
	std::istringstream fields(text.substr(paren + 2));
	std::string state, skip;
	fields >> state >> stat->ppid;
	for (int field = 5; field < 14; ++field)
		fields >> skip;
	fields >> stat->utime >> stat->stime;
	stat->state = state.empty() ? '?' : state[0];
	return static_cast<bool>(fields);
}

bool StartXvfb(XServer *server, int depth, std::string *error)
{
	int fds[2];
	// Close-on-exec keeps the pipe out of other programs started later. An inherited write end
	// would hold it open after Xvfb has ended.
	if (pipe2(fds, O_CLOEXEC) != 0) {
		*error = std::string("pipe: ") + strerror(errno);
		return false;
	}
	std::string screen = "640x480x" + std::to_string(depth);
	pid_t pid = fork();
	if (pid == 0) {
		ResetChildSignals();
		int null = open("/dev/null", O_RDWR);
		dup2(null, 0);
		dup2(null, 1);
		dup2(null, 2);
		// Xvfb alone has to inherit the write end, so the flag is cleared in the child, where the
		// parent's copy is not affected.
		fcntl(fds[1], F_SETFD, 0);
		std::string fd = std::to_string(fds[1]);
		// With -displayfd the server picks a free display itself and reports it. -noreset keeps it
		// from resetting when its last client leaves.
		execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
		       "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
		// Reached only when the exec failed. _exit skips the exit handlers and the stdio buffers
		// copied from the parent.
		_exit(127);
	}
	// With the parent's write end closed, an Xvfb that dies early gives an end of file, and the
	// wait below stops without running to its deadline.
	close(fds[1]);
	if (pid < 0) {
		close(fds[0]);
		*error = std::string("fork: ") + strerror(errno);
		return false;
	}
	server->pid = pid;

	// The server writes its display number once it accepts connections.
	std::string number;
	double deadline = NowMs() + 20000;
	while (NowMs() < deadline) {
		struct pollfd p = {fds[0], POLLIN, 0};
		if (poll(&p, 1, 100) <= 0)
			continue;
		char c;
		ssize_t n = read(fds[0], &c, 1);
		if (n <= 0 || c == '\n')
			break;
		// "99" and a newline, read a byte at a time, become the display ":99".
		number += c;
	}
	close(fds[0]);
	if (number.empty()) {
		*error = "Xvfb did not start (is the xvfb package installed?)";
		StopXvfb(server);
		return false;
	}
	server->display = ":" + number;
	return true;
}

// Gives the server 200 waits of 10 ms, about 2 s, to end on SIGTERM, then kills it. The pid of -1
// makes a second call do nothing.
void StopXvfb(XServer *server)
{
	if (server->pid <= 0)
		return;
	kill(server->pid, SIGTERM);
	for (int i = 0; i < 200; ++i) {
		if (waitpid(server->pid, nullptr, WNOHANG) == server->pid) {
			server->pid = -1;
			return;
		}
		usleep(10000);
	}
	kill(server->pid, SIGKILL);
	waitpid(server->pid, nullptr, 0);
	server->pid = -1;
}

// Returns true once the fork succeeds. A program that cannot be run shows up later, as an exit
// code of 126 for the working directory or 127 for the exec. argv[0] has to be a path, since
// execve does not search PATH; FindOnPath gives one.
bool Spawn(const ChildOptions &options, Child *child, std::string *error)
{
	int out[2], err[2];
	if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
		*error = std::string("pipe: ") + strerror(errno);
		return false;
	}
	// With no reader left, the program's writes to stdout meet a broken pipe. out_fd is then -1
	// from the start, which the waits take for a finished stream.
	if (options.stdout_reader_gone) {
		close(out[0]);
		out[0] = -1;
	}

	// The pointer arrays below point into env and args, so neither may change or go away before
	// the exec.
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
	// While the parent held a write end, its reads would never reach the end of file, and WaitExit
	// would run to its timeout.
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

// One poll and at most one read from each pipe, so callers have to loop. It returns early as soon
// as either pipe has something.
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
		// A hang-up counts as ready too: the read that follows returns 0, and AppendFrom closes
		// the pipe.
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
		// A closed stdout can bring no more text, so there is no point in waiting for the
		// deadline.
		if (child->out_fd < 0 || NowMs() >= deadline)
			return false;
		// Rounded up: with 0.4 ms left, a plain cast would give a timeout of 0 and spin until the
		// deadline.
		Pump(child, static_cast<int>(deadline - NowMs()) + 1);
	}
	return true;
}

// Succeeds only when the child is reaped and both pipes are closed, so out and err are complete by
// then. A descendant that keeps a pipe open holds this up until the timeout. With a timeout of 0
// it checks once without reading.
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
		// Slices of 20 ms at most, because an exit does not wake the poll while something else
		// holds the pipes open.
		Pump(child, left < 20 ? static_cast<int>(left) + 1 : 20);
	}
}

void Kill(Child *child)
{
	if (child->pid > 0 && !child->exited) {
		kill(child->pid, SIGKILL);
		// Blocks until the child is gone, so it leaves no zombie. Output not yet read from the
		// pipes is lost.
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
	// -1 stands both for a child not reaped yet and for one ended by a signal; real exit codes run
	// from 0 to 255.
	if (!child.exited || !WIFEXITED(child.wait_status))
		return -1;
	return WEXITSTATUS(child.wait_status);
}

Display *Connect(const std::string &display)
{
	XSetErrorHandler(RecordXError);
	return XOpenDisplay(display.c_str());
}

// X errors arrive late, so an XSync has to come before this for the code to cover the requests
// just made.
int TakeXError()
{
	int e = g_x_error;
	g_x_error = 0;
	return e;
}

namespace {

// The mapped top-level windows of the given size, oldest first.
std::vector<Window> TopLevels(Display *dpy, int width, int height)
{
	std::vector<Window> found;
	Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
	unsigned count = 0;
	if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
		for (unsigned i = 0; i < count; ++i) {
			XWindowAttributes a;
			if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
			    a.width == width && a.height == height && a.c_class == InputOutput)
				found.push_back(children[i]);
		}
		if (children)
			XFree(children);
	}
	// A window may vanish between the tree query and the attribute query. The sync brings in that
	// error here, and it is dropped so that a later TakeXError does not report it.
	XSync(dpy, False);
	TakeXError();
	return found;
}

} // namespace

// Looks at least once, even with a timeout of 0. Gives None when no such window came in time.
Window FindWindow(Display *dpy, int width, int height, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	do {
		std::vector<Window> windows = TopLevels(dpy, width, height);
		if (!windows.empty())
			return windows.front();
		usleep(10000);
	} while (NowMs() < deadline);
	return None;
}

Window WaitForWindowShowing(Display *dpy, int width, int height, unsigned long pixel, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	Image image;
	do {
		for (Window w : TopLevels(dpy, width, height)) {
			// One pixel first, so that polling does not keep the server busy.
			XImage *corner = XGetImage(dpy, w, 0, 0, 1, 1, AllPlanes, ZPixmap);
			XSync(dpy, False);
			TakeXError();
			bool maybe = corner && XGetPixel(corner, 0, 0) == pixel;
			if (corner)
				XDestroyImage(corner);
			// The corner is only a hint: the window may be half painted, so the whole of it has to
			// match.
			if (maybe && Capture(dpy, w, &image) && Uniform(image, pixel))
				return w;
		}
		usleep(1000);
	} while (NowMs() < deadline);
	return None;
}

bool Capture(Display *dpy, Window window, Image *image)
{
	XWindowAttributes a;
	// XGetImage on a window that is not viewable is an error, so this is checked first. The window
	// can still vanish in between, which the null test below catches.
	if (!XGetWindowAttributes(dpy, window, &a) || a.map_state != IsViewable)
		return false;
	XImage *x = XGetImage(dpy, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
	XSync(dpy, False);
	TakeXError();
	if (!x)
		return false;
	image->width = x->width;
	image->height = x->height;
	image->depth = x->depth;
	// The masks say where each colour lies in a pixel; Channel needs them to turn it into 8-bit
	// values.
	image->red_mask = a.visual->red_mask;
	image->green_mask = a.visual->green_mask;
	image->blue_mask = a.visual->blue_mask;
	// Rows follow each other without padding: in an image 640 wide, column 3 of row 2 is at 1283.
	image->pixels.resize(static_cast<size_t>(x->width) * x->height);
	for (int y = 0; y < x->height; ++y)
		for (int col = 0; col < x->width; ++col)
			image->pixels[static_cast<size_t>(y) * x->width + col] = XGetPixel(x, col, y);
	XDestroyImage(x);
	return true;
}

bool Uniform(const Image &image, unsigned long pixel)
{
	// An image without pixels does not count as uniform, so an empty capture cannot pass for a
	// painted window.
	if (image.pixels.empty())
		return false;
	for (unsigned long p : image.pixels)
		if (p != pixel)
			return false;
	return true;
}

bool WaitForUniform(Display *dpy, Window window, unsigned long pixel, int timeout_ms)
{
	double deadline = NowMs() + timeout_ms;
	Image image;
	do {
		if (Capture(dpy, window, &image) && Uniform(image, pixel))
			return true;
		usleep(5000);
	} while (NowMs() < deadline);
	return false;
}

unsigned Channel(unsigned long pixel, unsigned long mask)
{
	// A mask of 0 has no lowest set bit, and the loop below would not end.
	if (mask == 0)
		return 0;
	int shift = 0;
	while (!(mask & 1)) {
		mask >>= 1;
		++shift;
	}
	// Scales to the full 8-bit range. With mask 0xF800, the pixel 0x8000 gives 16 of 31, so 16 *
	// 255 / 31 = 131, and 31 gives 255.
	return static_cast<unsigned>(((pixel >> shift) & mask) * 255 / mask);
}

bool WritePng(const Image &image, const std::string &path, std::string *error)
{
	FILE *file = fopen(path.c_str(), "wb");
	if (!file) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	// libpng reports errors by jumping back here, so this stands before the calls that write. A
	// failed allocation leaves info null and takes the same way out without reaching setjmp.
	if (!info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(file);
		*error = path + ": PNG encoding failed";
		return false;
	}
	png_init_io(png, file);
	// 8 bits a colour whatever the window's depth, since Channel has already scaled the values.
	png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
	for (int y = 0; y < image.height; ++y) {
		for (int x = 0; x < image.width; ++x) {
			unsigned long p = image.pixels[static_cast<size_t>(y) * image.width + x];
			row[x * 3] = static_cast<png_byte>(Channel(p, image.red_mask));
			row[x * 3 + 1] = static_cast<png_byte>(Channel(p, image.green_mask));
			row[x * 3 + 2] = static_cast<png_byte>(Channel(p, image.blue_mask));
		}
		png_write_row(png, row.data());
	}
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return fclose(file) == 0;
}

// Hands the event straight to the window, whatever has the focus. The server marks it as sent by a
// client, which a program may ignore; TypeKey is the way through the server's real input path.
void SendKey(Display *dpy, Window window, KeySym key, bool press)
{
	XKeyEvent e = {};
	e.type = press ? KeyPress : KeyRelease;
	e.display = dpy;
	e.window = window;
	e.root = DefaultRootWindow(dpy);
	e.subwindow = None;
	e.time = CurrentTime;
	e.same_screen = True;
	e.keycode = XKeysymToKeycode(dpy, key);
	long mask = press ? KeyPressMask : KeyReleaseMask;
	XSendEvent(dpy, window, True, mask, reinterpret_cast<XEvent *>(&e));
	// SDL may listen on a child of the top-level window instead.
	Window root, parent, *children = nullptr;
	unsigned count = 0;
	if (XQueryTree(dpy, window, &root, &parent, &children, &count)) {
		for (unsigned i = 0; i < count; ++i) {
			e.window = children[i];
			// Without propagation: an event that a child does not listen for would otherwise climb
			// to the top-level window and arrive there twice.
			XSendEvent(dpy, children[i], False, mask, reinterpret_cast<XEvent *>(&e));
		}
		if (children)
			XFree(children);
	}
	XSync(dpy, False);
}

// XTest keys go where the focus is, so the focus is set first. The window has to be viewable for
// that.
void TypeKey(Display *dpy, Window window, KeySym key, bool press)
{
	XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
	XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, key), press, CurrentTime);
	XSync(dpy, False);
}

void MovePointer(Display *dpy, Window window, int x, int y)
{
	Window child;
	int rx, ry;
	// XTest takes positions on the screen: for a window at 100,50, the point 10,20 becomes 110,70.
	XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
	XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, CurrentTime);
	XSync(dpy, False);
}

// The button acts wherever the pointer is, so MovePointer comes first.
void PressButton(Display *dpy, unsigned button, bool press)
{
	XTestFakeButtonEvent(dpy, button, press, CurrentTime);
	XSync(dpy, False);
}

void FloodInput(Display *dpy, Window window, int pairs)
{
	XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
	Window child;
	int x0, y0;
	XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x0, &y0, &child);
	KeyCode a = XKeysymToKeycode(dpy, XK_a);
	for (int i = 0; i < pairs; ++i) {
		XTestFakeKeyEvent(dpy, a, True, CurrentTime);
		XTestFakeKeyEvent(dpy, a, False, CurrentTime);
		// Sweeps 300 columns, then steps down a row: pair 301 moves to 11,11 within the window.
		// Neighbouring positions differ, so each is a real motion. Offsets reach 309,209, which a
		// smaller window would not contain.
		XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x0 + 10 + i % 300, y0 + 10 + (i / 300) % 200,
		                     CurrentTime);
	}
	// Synced only once at the end, so that the events come as fast as the server takes them.
	XSync(dpy, False);
}

// Asks the program to close, as a window manager does, and leaves the window itself alone. The
// empty event mask sends the message to the client that created the window.
void SendClose(Display *dpy, Window window)
{
	XEvent e = {};
	e.xclient.type = ClientMessage;
	e.xclient.window = window;
	e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
	e.xclient.format = 32;
	e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
	e.xclient.data.l[1] = CurrentTime;
	XSendEvent(dpy, window, False, NoEventMask, &e);
	XSync(dpy, False);
}

FrameCounter::FrameCounter(const std::string &path) : path_(path)
{
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	// The file grows from empty to 8 zero bytes, so the counter starts at 0 for whoever maps it to
	// count.
	if (fd >= 0 && ftruncate(fd, sizeof(uint64_t)) == 0) {
		// Shared, so that another process's writes to the file show here, and read-only, as this
		// side just watches. value_ stays null when a step fails.
		void *p = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
		if (p != MAP_FAILED)
			value_ = static_cast<volatile const uint64_t *>(p);
	}
	// The mapping outlives the descriptor.
	if (fd >= 0)
		close(fd);
}

FrameCounter::~FrameCounter()
{
	if (value_)
		munmap(const_cast<uint64_t *>(value_), sizeof(uint64_t));
	unlink(path_.c_str());
}

long PeakRssKb(pid_t pid)
{
	// The highest resident size so far. It has to be read while the process lives, since
	// afterwards the field is gone and this gives -1.
	return StatusField(pid, "VmHWM");
}

long RssKb(pid_t pid)
{
	return StatusField(pid, "VmRSS");
}

// Searches the whole line of each mapping, so part of a library's file name is enough. A process
// that has ended gives false as well.
bool Maps(pid_t pid, const std::string &text)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
	std::string line;
	while (std::getline(in, line))
		if (line.find(text) != std::string::npos)
			return true;
	return false;
}

} // namespace fv
