// A bare Linux console: this release's own kernel booted under qemu
// (qemu_args.h) on the row's display device (virtio-gpu, bochs-display) or
// none, the release's root shared read-only over 9p; an arm64 row's guest
// runs the arm64 program itself. The agent of the guest's init
// (console/init) runs one program at a time there, with the screen to
// itself, watched through fv-console-relay (console_relay.cpp), a child of
// the test's whose output, status and SIGTERM are the guest's program's.
// The screen is read with QMP's screendump and keys typed with its key
// events (qmp.h); the agent (guest_agent.h) says when the guest is up and
// what the program maps. No X, no Wayland; of the root, only /tmp, /root
// and /run take writes, kept in the guest's memory. Its packages:
// qemu-system-x86 (qemu-system-arm for arm64), busybox-static, cpio and
// kmod, and the release's kernel package, which console/guest.sh downloads.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "expected.h"
#include "guest_agent.h"
#include "poll_until.h"
#include "qemu_args.h"
#include "qmp.h"
#include "session.h"

namespace fv {

namespace {

#if defined(__aarch64__)
constexpr char kHarnessArch[] = "arm64";
#else
constexpr char kHarnessArch[] = "amd64";
#endif

// What console/guest.sh built for the row's guest.
GuestBuild BuiltFor(const char *guest)
{
	GuestBuild build = {guest ? guest : kHarnessArch, FV_CONSOLE_GUEST, ""};
#ifdef FV_CONSOLE_GUEST_ARM64
	if (guest && strcmp(guest, "arm64") == 0)
		build.dir = FV_CONSOLE_GUEST_ARM64;
#endif
	build.accel = ReadFile(build.dir + "/accel");
	build.accel = build.accel.substr(0, build.accel.find('\n'));
	return build;
}

// Whether the screen shows the window: a box of the fill colour at least the
// window's size, whole but for a pointer's 16x16 (SDL 1.2 draws its own into
// the framebuffer).
bool ShowsWindow(const Image &screen)
{
	int x0 = screen.width, y0 = screen.height, x1 = -1, y1 = -1;
	long fill = 0;
	for (int y = 0; y < screen.height; ++y)
		for (int x = 0; x < screen.width; ++x)
			if (IsFill(screen, screen.pixels[static_cast<size_t>(y) * screen.width + x])) {
				++fill;
				x0 = std::min(x0, x);
				x1 = std::max(x1, x);
				y0 = std::min(y0, y);
				y1 = std::max(y1, y);
			}
	long w = x1 - x0 + 1, h = y1 - y0 + 1;
	return x1 >= 0 && w >= expected::kWidth && h >= expected::kHeight && fill >= w * h - 16 * 16;
}

// Whether the file is an ELF program for the guest's processor.
bool IsProgramFor(const char *guest, const std::string &path)
{
	unsigned char header[20] = {};
	FILE *file = fopen(path.c_str(), "rb");
	if (!file)
		return false;
	size_t n = fread(header, 1, sizeof header, file);
	fclose(file);
	const int aarch64 = 183; // EM_AARCH64
	return n == sizeof header && memcmp(header, "\177ELF", 4) == 0 && strcmp(guest, "arm64") == 0 &&
	       (header[18] | header[19] << 8) == aarch64;
}

class ConsoleSession : public Session {
public:
	explicit ConsoleSession(const SessionKind &row) : row_(row), build_(BuiltFor(row.guest)) {}
	~ConsoleSession() override { Stop(); }

	bool Start(std::string *error) override
	{
		char name[] = "/tmp/fv-console-XXXXXX";
		if (!mkdtemp(name)) {
			*error = std::string("mkdtemp: ") + strerror(errno);
			return false;
		}
		dir_ = name;
		// The boot, tens of seconds under TCG on a loaded machine of two
		// cores, comes before the window and has the room the table gives
		// the window: a bound on a hang only.
		return Boot(row_.window_ms, error);
	}
	void Stop() override
	{
		Halt();
		if (!dir_.empty()) {
			std::error_code ignored;
			std::filesystem::remove_all(dir_, ignored);
			dir_.clear();
		}
	}
	void Kill() override
	{
		CloseChannels();
		fv::Kill(&qemu_);
	}
	pid_t ServerPid() const override { return qemu_.pid; }
	void Reach(ChildOptions *options) const override
	{
		if (row_.guest)
			RunInGuest(options);
		options->argv.insert(options->argv.begin(), {FV_CONSOLE_RELAY, dir_});
		// What a console login has; no display server to reach.
		options->setenv.push_back({"XDG_RUNTIME_DIR", "/run/user/0"});
		for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
			options->unsetenv.push_back(name);
	}

	bool WaitForWindow(Child *program, int timeout_ms, std::string *why) override
	{
		Image screen;
		bool shown = false;
		PollUntil(timeout_ms, 0, [&](int left) {
			Pump(program, std::min(left, 100));
			if (program->exited)
				return true;
			if (row_.device == ConsoleDevice::kNone)
				return shown = program->out.find(expected::kLoopStart) != std::string::npos;
			std::string error;
			return shown = Capture(&screen, &error) && ShowsWindow(screen);
		});
		if (shown)
			return true;
		if (program->exited) {
			*why = "the program ended";
			return false;
		}
		*why = "the screen did not show the window: " + DescribeFill(screen);
		if (!screen.pixels.empty()) {
			std::string png = build_.dir + "/last-screen-" + std::to_string(getpid()) + ".png", ignored;
			if (WritePng(screen, png, &ignored))
				*why += " (" + png + ")";
		}
		return false;
	}
	bool WindowIsWayland() const override { return false; }

	bool Capture(Image *image, std::string *error) override
	{
		if (row_.device == ConsoleDevice::kNone)
			return Refuse(kReadPixels, error);
		const std::string ppm = dir_ + "/screen.ppm";
		unlink(ppm.c_str());
		if (!qmp_.Screendump(ppm, error))
			return false;
		if (ReadPpm(ReadFile(ppm), image))
			return true;
		*error = "qemu's screendump " + ppm + " cannot be read";
		return false;
	}
	bool TypeEscape(bool press, std::string *error) override { return qmp_.Key("esc", press, error); }
	std::string ProgramMaps(const Child &) override { return agent_.Maps(10000); }

private:
	// An ARM build's tests start the program under its runner (qemu-user),
	// which the guest needs not: it runs the program itself, in the
	// environment the runner was to give it (-E).
	void RunInGuest(ChildOptions *options) const
	{
		std::vector<std::string> &argv = options->argv;
		size_t program = 0;
		while (program < argv.size() && !IsProgramFor(row_.guest, argv[program]))
			++program;
		if (program == argv.size())
			return;
		for (size_t i = 1; i + 1 < program; ++i)
			if (argv[i] == "-E") {
				size_t equals = argv[i + 1].find('=');
				options->setenv.push_back({argv[i + 1].substr(0, equals), argv[i + 1].substr(equals + 1)});
			}
		argv.erase(argv.begin(), argv.begin() + static_cast<std::ptrdiff_t>(program));
	}

	// Starts qemu and waits for the guest's agent to answer.
	bool Boot(int timeout_ms, std::string *error)
	{
		ChildOptions options;
		options.argv = QemuArgs(row_, build_, dir_);
		options.output = Output::kFile;
		options.output_file = dir_ + "/qemu.log";
		if (!Spawn(options, &qemu_, error))
			return false;

		const double deadline = NowMs() + timeout_ms;
		auto left = [&] { return std::max(0, static_cast<int>(deadline - NowMs())); };
		// qemu makes its sockets once it runs.
		PollUntil(left(), 10, [&] {
			if (!qmp_.Connected())
				qmp_.Connect(dir_ + "/qmp");
			if (!agent_.Connected())
				agent_.Connect(dir_ + "/ask");
			Pump(&qemu_, 0);
			return qemu_.exited || (qmp_.Connected() && agent_.Connected());
		});
		std::string why;
		if (!qmp_.Connected() || !agent_.Connected() || !qmp_.Begin(&why)) {
			*error = "qemu did not start" + (why.empty() ? "" : " (" + why + ")") + ": " +
			         ReadFile(dir_ + "/qemu.log");
			return false;
		}
		// The agent reads nothing before the guest has booted: ask until it
		// answers.
		bool answered = false;
		PollUntil(left(), 0, [&](int ms) {
			Pump(&qemu_, 0);
			return qemu_.exited || agent_.Gone() || (answered = agent_.Ping(std::min(ms, 1000)));
		});
		if (answered)
			return true;
		*error = "the guest's agent did not answer (" + build_.accel + "); its console: " +
		         ReadFile(dir_ + "/serial") + "; qemu: " + ReadFile(dir_ + "/qemu.log");
		return false;
	}
	void CloseChannels()
	{
		qmp_.Close();
		agent_.Close();
	}
	// Ends qemu: the guest has nothing on disk to lose.
	void Halt()
	{
		CloseChannels();
		fv::Stop(&qemu_, 2000);
	}

	const SessionKind &row_;
	GuestBuild build_;
	std::string dir_;
	Child qemu_;
	QmpClient qmp_;
	GuestAgent agent_;
};

} // namespace

std::unique_ptr<Session> MakeConsoleSession(const SessionKind &kind)
{
	return std::make_unique<ConsoleSession>(kind);
}

} // namespace fv
