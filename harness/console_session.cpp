// A bare Linux console: this release's own kernel booted under qemu, with
// the release's root shared read-only over 9p, a virtual display device
// (virtio-gpu or bochs-display) or none, and the agent of the guest's init
// (console/init) running the program there. The program's screen is read
// with QMP's screendump and typed into with its key events; the program is
// watched through fv-console-relay (console_relay.cpp), a child of our own
// whose output, status and SIGTERM are the guest's program's. An arm64
// guest (ConsoleArm64) is qemu's virt machine, with virtio's keyboard and
// mouse, and runs the arm64 program itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "expected.h"
#include "session.h"

namespace fv {

namespace {

int ConnectUnix(const std::string &path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
	if (connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0)
		return fd;
	close(fd);
	return -1;
}

// Reads into *buffer until it holds a line for which done() holds, for up to
// timeout_ms; the line is taken out of the buffer.
template <typename Done>
bool ReadLine(int fd, std::string *buffer, int timeout_ms, std::string *line, Done done)
{
	double deadline = NowMs() + timeout_ms;
	for (;;) {
		size_t end;
		while ((end = buffer->find('\n')) != std::string::npos) {
			*line = buffer->substr(0, end);
			buffer->erase(0, end + 1);
			if (done(*line))
				return true;
		}
		double left = deadline - NowMs();
		if (left <= 0)
			return false;
		struct pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, static_cast<int>(left) + 1) <= 0)
			continue;
		char chunk[4096];
		ssize_t n = read(fd, chunk, sizeof chunk);
		if (n <= 0 && errno != EINTR)
			return false;
		if (n > 0)
			buffer->append(chunk, static_cast<size_t>(n));
	}
}

bool Send(int fd, const std::string &text)
{
	return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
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

// The guest's processor, its machine and its devices beside the display
// and the ports, the kernel's console, and where guest.sh built it. The
// arm64 one is a Cortex-A57 (ARMv8.0, all Debian's arm64 needs): qemu's
// "max" adds pointer authentication, which TCG is slow to emulate.
struct Machine {
	std::vector<std::string> qemu;
	const char *console;
	std::string dir;
};
Machine MachineFor(const char *guest)
{
#ifdef FV_CONSOLE_GUEST_ARM64
	if (guest && strcmp(guest, "arm64") == 0)
		return {{"qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-device", "virtio-keyboard-pci",
		         "-device", "virtio-mouse-pci"},
		        "ttyAMA0",
		        FV_CONSOLE_GUEST_ARM64};
#endif
	(void)guest;
#if defined(__aarch64__)
	return {{"qemu-system-aarch64"}, "ttyS0", FV_CONSOLE_GUEST};
#else
	return {{"qemu-system-x86_64"}, "ttyS0", FV_CONSOLE_GUEST};
#endif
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
	ConsoleSession(ConsoleDevice device, const char *guest, const char *without)
	    : device_(device), guest_(guest), without_(without ? without : ""), machine_(MachineFor(guest))
	{
	}
	~ConsoleSession() override { Stop(); }

	bool Start(std::string *error) override
	{
		char name[] = "/tmp/fv-console-XXXXXX";
		if (!mkdtemp(name)) {
			*error = std::string("mkdtemp: ") + strerror(errno);
			return false;
		}
		dir_ = name;
		// guest.sh tried KVM.
		std::string accel = ReadFile(machine_.dir + "/accel");
		accel = accel.substr(0, accel.find('\n'));
		// Under TCG, on a loaded machine of two cores, a boot takes tens of
		// seconds: this bounds a hang only.
		return Boot(accel, 120000, error);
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
		CloseSockets();
		fv::Kill(&qemu_);
	}
	pid_t ServerPid() const override { return qemu_.pid; }
	void Reach(ChildOptions *options) const override
	{
		if (guest_)
			RunInGuest(options);
		options->argv.insert(options->argv.begin(), {FV_CONSOLE_RELAY, dir_});
		// What a console login has; no display server to reach.
		options->setenv.push_back({"XDG_RUNTIME_DIR", "/run/user/0"});
		for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
			options->unsetenv.push_back(name);
	}

	bool WaitForWindow(Child *program, int timeout_ms, std::string *why) override
	{
		double deadline = NowMs() + timeout_ms;
		Image screen;
		while (NowMs() < deadline) {
			Pump(program, 100);
			if (program->exited) {
				*why = "the program ended";
				return false;
			}
			if (device_ == ConsoleDevice::kNone) {
				if (program->out.find(expected::kLoopStart) != std::string::npos)
					return true;
				continue;
			}
			std::string error;
			if (Capture(&screen, &error) && ShowsWindow(screen))
				return true;
		}
		*why = "the screen did not show the window: " + DescribeFill(screen);
		if (!screen.pixels.empty()) {
			std::string png = machine_.dir + "/last-screen-" + std::to_string(getpid()) + ".png", ignored;
			if (WritePng(screen, png, &ignored))
				*why += " (" + png + ")";
		}
		return false;
	}
	bool WindowIsWayland() const override { return false; }

	bool Capture(Image *image, std::string *error) override
	{
		if (device_ == ConsoleDevice::kNone)
			return Refuse(kReadPixels, error);
		const std::string ppm = dir_ + "/screen.ppm";
		unlink(ppm.c_str());
		if (!Qmp("{\"execute\":\"screendump\",\"arguments\":{\"filename\":\"" + ppm + "\"}}", error))
			return false;
		if (ReadPpm(ReadFile(ppm), image))
			return true;
		*error = "qemu's screendump " + ppm + " cannot be read";
		return false;
	}
	bool TypeEscape(bool press, std::string *error) override
	{
		return Qmp(std::string("{\"execute\":\"input-send-event\",\"arguments\":{\"events\":[{\"type\":\"key\","
		                       "\"data\":{\"down\":") +
		               (press ? "true" : "false") + ",\"key\":{\"type\":\"qcode\",\"data\":\"esc\"}}}]}}",
		           error);
	}
	std::string ProgramMaps(const Child &) override
	{
		std::string maps, line;
		if (!Send(ask_, "maps\n"))
			return "";
		while (ReadLine(ask_, &ask_buffer_, 10000, &line, [](const std::string &) { return true; }) &&
		       line != ".end")
			if (line != "pong")
				maps += line + "\n";
		return maps;
	}

private:
	// An ARM build's tests start the program under its runner (qemu-user),
	// which the guest needs not: it runs the program itself, in the
	// environment the runner was to give it (-E).
	void RunInGuest(ChildOptions *options) const
	{
		std::vector<std::string> &argv = options->argv;
		size_t program = 0;
		while (program < argv.size() && !IsProgramFor(guest_, argv[program]))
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
	bool Boot(const std::string &accel, int timeout_ms, std::string *error)
	{
		const std::string &guest = machine_.dir;
		ChildOptions options;
		options.argv = machine_.qemu;
		options.argv.insert(options.argv.end(),
		                {"-accel", accel == "kvm" ? "kvm" : "tcg,thread=multi", "-m", "1024",
		                "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
		                "-kernel", guest + "/vmlinuz", "-initrd", guest + "/initrd.img",
		                "-append", std::string("console=") + machine_.console + " quiet panic=-1" +
		                               (without_.empty() ? "" : " fv.without=" + without_),
		                "-serial", "file:" + dir_ + "/serial",
		                "-qmp", "unix:" + dir_ + "/qmp,server=on,wait=off",
		                // remap: the root's mounts (/proc, /sys...) keep inode numbers
		                // apart, or the guest takes /proc and /sys for one directory.
		                "-virtfs", "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap",
		                "-device", "virtio-serial-pci"});
		if (device_ == ConsoleDevice::kVirtioGpu)
			options.argv.insert(options.argv.end(), {"-device", "virtio-gpu-pci"});
		else if (device_ == ConsoleDevice::kBochs)
			options.argv.insert(options.argv.end(), {"-device", "bochs-display"});
		for (const char *port : {"ctl", "ask"})
			options.argv.insert(options.argv.end(),
			                    {"-chardev", std::string("socket,id=") + port + ",path=" + dir_ + "/" + port +
			                                     ",server=on,wait=off",
			                     "-device", std::string("virtserialport,chardev=") + port + ",name=" + port});
		for (const char *port : {"out", "err"})
			options.argv.insert(options.argv.end(),
			                    {"-chardev", std::string("file,id=") + port + ",path=" + dir_ + "/" + port,
			                     "-device", std::string("virtserialport,chardev=") + port + ",name=" + port});
		options.output = Output::kFile;
		options.output_file = dir_ + "/qemu.log";
		if (!Spawn(options, &qemu_, error))
			return false;

		double deadline = NowMs() + timeout_ms;
		while ((qmp_ < 0 || ask_ < 0) && NowMs() < deadline && !qemu_.exited) {
			if (qmp_ < 0)
				qmp_ = ConnectUnix(dir_ + "/qmp");
			if (ask_ < 0)
				ask_ = ConnectUnix(dir_ + "/ask");
			Pump(&qemu_, 10);
		}
		std::string line;
		auto greeting = [](const std::string &l) { return l.find("\"QMP\"") != std::string::npos; };
		if (qmp_ < 0 || ask_ < 0 || !ReadLine(qmp_, &qmp_buffer_, 10000, &line, greeting)) {
			*error = "qemu did not start: " + ReadFile(dir_ + "/qemu.log");
			return false;
		}
		if (!Qmp("{\"execute\":\"qmp_capabilities\"}", error))
			return false;
		// The agent reads nothing before the guest has booted: ask until it
		// answers.
		while (NowMs() < deadline && !qemu_.exited) {
			if (!Send(ask_, "ping\n"))
				break;
			if (ReadLine(ask_, &ask_buffer_, 1000, &line, [](const std::string &l) { return l == "pong"; }))
				return true;
		}
		*error = "the guest's agent did not answer (" + accel + "); its console: " + ReadFile(dir_ + "/serial") +
		         "; qemu: " + ReadFile(dir_ + "/qemu.log");
		return false;
	}
	// A QMP command and its answer; false with *error on an error.
	bool Qmp(const std::string &command, std::string *error)
	{
		std::string line;
		if (!Send(qmp_, command + "\n") ||
		    !ReadLine(qmp_, &qmp_buffer_, 30000, &line, [](const std::string &l) {
			    return l.find("\"return\"") != std::string::npos || l.find("\"error\"") != std::string::npos;
		    })) {
			*error = "qemu's QMP did not answer " + command;
			return false;
		}
		if (line.find("\"error\"") == std::string::npos)
			return true;
		*error = "qemu's QMP: " + line;
		return false;
	}
	void CloseSockets()
	{
		for (int *fd : {&qmp_, &ask_})
			if (*fd >= 0) {
				close(*fd);
				*fd = -1;
			}
		qmp_buffer_.clear();
		ask_buffer_.clear();
	}
	// Ends qemu: the guest has nothing on disk to lose.
	void Halt()
	{
		CloseSockets();
		fv::Stop(&qemu_, 2000);
	}

	ConsoleDevice device_;
	const char *guest_;
	std::string without_;
	Machine machine_;
	std::string dir_;
	Child qemu_;
	int qmp_ = -1, ask_ = -1;
	std::string qmp_buffer_, ask_buffer_;
};

} // namespace

std::unique_ptr<Session> MakeConsoleSession(const SessionKind &kind)
{
	return std::make_unique<ConsoleSession>(kind.device, kind.guest, kind.without);
}

} // namespace fv
