// Measures fenetre-verte from outside on a private Xvfb, on each SDL 1.2
// implementation found at configure time, beside a bare SDL loop built from
// reference-loop.cpp: start-up, quit latency, steady-state frame rate and CPU,
// memory, threads and libraries loaded, a soak, and how long an event flood
// takes to drain. Prints a Markdown table of the figures and one of the
// targets, and writes both to the given file.
#include <X11/keysym.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr int kWait = 10000; // ms; bounds a hang only

struct Config {
	int runs = 10;
	int soak_s = 60;
	int steady_s = 10;
	int flood_pairs = 5000;
	std::string out;
};

// One line of the configure-time list of SDL 1.2 implementations.
struct Impl {
	std::string label;
	std::string dir;  // given as LD_LIBRARY_PATH; empty: the system's libSDL
	std::string kind; // "sdl" (SDL 1.2 itself) or "sdl12-compat"
	std::string description;
	std::string library; // the file it loads, when known
};

// What runs: the program, or the bare loop, on one implementation.
struct Subject {
	const Impl *impl;
	bool reference;
	std::string Name() const { return impl->description + (reference ? ", bare loop" : ""); }
};

struct Cpu {
	long user = 0, sys = 0; // clock ticks, all threads
};

Cpu ReadCpu(pid_t pid)
{
	fv::ProcStat stat;
	if (!fv::ReadProcStat(pid, &stat))
		return {};
	return {stat.utime, stat.stime};
}

// Time on a CPU in ns, summed over the live threads: finer than the clock
// ticks of /proc/PID/stat, which give the user/sys split.
double RuntimeMs(pid_t pid)
{
	double ns = 0;
	std::error_code ec;
	for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
		std::ifstream in(task.path() / "schedstat");
		double t = 0;
		if (in >> t)
			ns += t;
	}
	return ns / 1e6;
}

int Threads(pid_t pid)
{
	std::error_code ec;
	int n = 0;
	for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
	     !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
		++n;
	return n;
}

// The files mapped into a running process that belong to OpenGL: the GL and
// EGL dispatch libraries, Mesa, its drivers and the LLVM that llvmpipe uses.
// Not libgbm or libdrm, which Debian's SDL2 links for its KMS driver and so
// are there whenever SDL2 is, drawing or not.
std::set<std::string> GlLibraries(pid_t pid)
{
	static const char *const kPrefixes[] = {"libGL", "libEGL", "libglapi", "libLLVM"};
	static const char *const kParts[] = {"mesa", "llvmpipe", "gallium", "_dri."};
	std::set<std::string> found;
	std::istringstream maps(fv::ReadFile("/proc/" + std::to_string(pid) + "/maps"));
	std::string line;
	while (std::getline(maps, line)) {
		size_t at = line.find('/');
		if (at == std::string::npos)
			continue;
		std::string path = line.substr(at);
		std::string name = path.substr(path.rfind('/') + 1);
		bool gl = path.find("/dri/") != std::string::npos;
		for (const char *p : kPrefixes)
			gl = gl || name.compare(0, strlen(p), p) == 0;
		for (const char *p : kParts)
			gl = gl || name.find(p) != std::string::npos;
		if (gl)
			found.insert(name);
	}
	return found;
}

double TicksToMs(long ticks)
{
	static const long hz = sysconf(_SC_CLK_TCK);
	return ticks * 1000.0 / hz;
}

double Median(std::vector<double> v)
{
	if (v.empty())
		return NAN;
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank: with 10 runs this is the slowest.
double P95(std::vector<double> v)
{
	if (v.empty())
		return NAN;
	std::sort(v.begin(), v.end());
	size_t rank = static_cast<size_t>(std::ceil(0.95 * v.size()));
	return v[std::max<size_t>(rank, 1) - 1];
}

double Largest(const std::vector<double> &v)
{
	return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

std::string Fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char *format, ...)
{
	va_list args, again;
	va_start(args, format);
	va_copy(again, args);
	int n = vsnprintf(nullptr, 0, format, args);
	va_end(args);
	std::string text(n > 0 ? n : 0, '\0');
	vsnprintf(&text[0], text.size() + 1, format, again);
	va_end(again);
	return text;
}

std::string Shell(const std::string &command)
{
	std::string out;
	if (FILE *p = popen(command.c_str(), "r")) {
		char buf[256];
		while (fgets(buf, sizeof buf, p))
			out += buf;
		pclose(p);
	}
	while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
		out.pop_back();
	return out;
}

// label TAB library_dir TAB kind TAB description [TAB library], one
// implementation a line.
std::vector<Impl> ReadImplementations(const std::string &path)
{
	std::vector<Impl> impls;
	std::istringstream in(fv::ReadFile(path));
	std::string line;
	while (std::getline(in, line)) {
		std::vector<std::string> f;
		size_t at = 0;
		for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
			f.push_back(line.substr(at, tab - at));
		f.push_back(line.substr(at));
		f.resize(std::max<size_t>(f.size(), 5));
		if (!f[0].empty() && !f[3].empty())
			impls.push_back({f[0], f[1], f[2], f[3], f[4]});
	}
	return impls;
}

// One run of the program or the bare loop under the probe, on the
// implementation's X server.
class Run {
public:
	Run(const Subject &subject, const fv::XServer &server, Display *dpy, const std::string &dir)
	    : program_(!subject.reference), dpy_(dpy), counter_(dir + "/frames")
	{
		options_.argv = {subject.reference ? FV_REFERENCE : FV_PROGRAM};
		if (subject.impl->dir.empty())
			options_.unsetenv.push_back("LD_LIBRARY_PATH");
		else
			options_.setenv.push_back({"LD_LIBRARY_PATH", subject.impl->dir});
		options_.setenv.push_back({"DISPLAY", server.display});
		options_.setenv.push_back({"LD_PRELOAD", FV_PROBE});
		options_.setenv.push_back({"FV_PROBE_COUNTER", dir + "/frames"});
		// SDL's defaults, whatever the calling shell has set.
		for (const char *name : {"SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"})
			options_.unsetenv.push_back(name);
	}
	~Run()
	{
		fv::Kill(&child_);
		if (pidfd_ >= 0)
			close(pidfd_);
	}

	// Starts the child and waits for its first green frame: the start-up
	// time in ms, or a negative value on failure.
	double Start()
	{
		std::string error;
		double t0 = fv::NowMs();
		if (!counter_.Ok() || !fv::Spawn(options_, &child_, &error)) {
			fprintf(stderr, "cannot start %s: %s\n", options_.argv[0].c_str(), error.c_str());
			return -1;
		}
		pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child_.pid, 0));
		window_ = fv::WaitForWindowShowing(dpy_, 320, 240, fv::kGreen565, kWait);
		if (window_ == None) {
			fprintf(stderr, "no green window; stderr: %s\n", child_.err.c_str());
			return -1;
		}
		return fv::NowMs() - t0;
	}

	pid_t Pid() const { return child_.pid; }
	Window Win() const { return window_; }
	uint64_t Frames() const { return counter_.Frames(); }

	bool WaitFrames(uint64_t frames)
	{
		double deadline = fv::NowMs() + kWait;
		while (counter_.Frames() < frames && !Exited()) {
			if (fv::NowMs() > deadline)
				return false;
			usleep(500);
		}
		return counter_.Frames() >= frames;
	}

	// Presses Escape: the time from the key-down being sent to the exit, in
	// ms, or a negative value when the child did not end normally.
	double Quit()
	{
		double t0 = fv::NowMs();
		fv::TypeKey(dpy_, window_, XK_Escape, true);
		if (!WaitGone(t0 + kWait))
			return -1;
		double t = fv::NowMs() - t0;
		// Leaves the server's keyboard as it was for the next run.
		fv::TypeKey(dpy_, window_, XK_Escape, false);
		if (!fv::WaitExit(&child_, kWait) || fv::ExitCode(child_) != 0 ||
		    (program_ && child_.err != "Les erreurs marchent")) {
			fprintf(stderr, "abnormal end: status %d, stderr: %s\n", fv::ExitCode(child_),
			        child_.err.c_str());
			return -1;
		}
		return t;
	}

	long MaxRssKb() const { return child_.usage.ru_maxrss; }
	bool Exited() { return pidfd_ >= 0 && Readable(0); }

private:
	bool Readable(int timeout_ms)
	{
		struct pollfd p = {pidfd_, POLLIN, 0};
		return poll(&p, 1, timeout_ms) > 0;
	}
	bool WaitGone(double deadline)
	{
		if (pidfd_ < 0)
			return fv::WaitExit(&child_, static_cast<int>(deadline - fv::NowMs()));
		return Readable(static_cast<int>(deadline - fv::NowMs()));
	}

	bool program_;
	Display *dpy_;
	fv::FrameCounter counter_;
	fv::ChildOptions options_;
	fv::Child child_;
	int pidfd_ = -1;
	Window window_ = None;
};

struct Results {
	std::vector<double> startup, quit, fps, cpu_pct, cpu_us, user_pct, sys_pct, user_us, sys_us, xvfb_pct;
	std::vector<double> peak_rss_kb;
	int threads = 0;          // the most seen in one steady state
	std::set<std::string> gl; // GL libraries seen mapped in any run
	// The program only.
	std::vector<double> drain, long_frame, frames_to_exit;
	long soak_rss_start = 0, soak_rss_end = 0, soak_rss_max = 0;
	double soak_cpu_start = NAN, soak_cpu_end = NAN;
	int soak_s = 0;
	int failures = 0;
};

// A subject on its implementation's X server, with a scratch directory for
// each run.
struct Bench {
	const Config &config;
	Subject subject;
	const fv::XServer &server;
	Display *dpy;
	Results r;

	// Runs body on a fresh run of the subject; counts a failure when it
	// returns false.
	template <typename Body> bool Once(Body body)
	{
		char name[] = "/tmp/fenetre-verte-bench-XXXXXX";
		std::string dir = mkdtemp(name) ? name : "/tmp";
		bool ok = [&] {
			Run run(subject, server, dpy, dir);
			return body(run);
		}();
		std::filesystem::remove_all(dir);
		if (!ok)
			++r.failures;
		return ok;
	}
};

void SteadyRun(Bench *b, int i)
{
	Results &r = b->r;
	bool ok = b->Once([&](Run &run) {
		double startup = run.Start();
		if (startup < 0 || !run.WaitFrames(run.Frames() + 20))
			return false;
		r.startup.push_back(startup);

		int threads = Threads(run.Pid());
		std::set<std::string> gl = GlLibraries(run.Pid());
		uint64_t f0 = run.Frames();
		Cpu c0 = ReadCpu(run.Pid()), x0 = ReadCpu(b->server.pid);
		double rt0 = RuntimeMs(run.Pid());
		double t0 = fv::NowMs();
		usleep(b->config.steady_s * 1000000);
		uint64_t f1 = run.Frames();
		Cpu c1 = ReadCpu(run.Pid()), x1 = ReadCpu(b->server.pid);
		double rt1 = RuntimeMs(run.Pid());
		double seconds = (fv::NowMs() - t0) / 1000;
		threads = std::max(threads, Threads(run.Pid()));
		for (const std::string &name : GlLibraries(run.Pid()))
			gl.insert(name);

		double frames = static_cast<double>(f1 - f0);
		double user = TicksToMs(c1.user - c0.user), sys = TicksToMs(c1.sys - c0.sys);
		r.fps.push_back(frames / seconds);
		r.cpu_pct.push_back((rt1 - rt0) / 10 / seconds);
		r.cpu_us.push_back(frames > 0 ? (rt1 - rt0) * 1000 / frames : NAN);
		r.user_pct.push_back(user / 10 / seconds);
		r.sys_pct.push_back(sys / 10 / seconds);
		r.user_us.push_back(frames > 0 ? user * 1000 / frames : NAN);
		r.sys_us.push_back(frames > 0 ? sys * 1000 / frames : NAN);
		r.xvfb_pct.push_back(TicksToMs(x1.user + x1.sys - x0.user - x0.sys) / 10 / seconds);
		r.threads = std::max(r.threads, threads);
		r.gl.insert(gl.begin(), gl.end());

		double quit = run.Quit();
		if (quit < 0)
			return false;
		r.quit.push_back(quit);
		r.peak_rss_kb.push_back(static_cast<double>(run.MaxRssKb()));
		return true;
	});
	if (ok)
		printf("  %s run %d/%d: start-up %.1f ms, %.1f fps, CPU %.2f %%, %.2f MB, quit %.1f ms\n",
		       b->subject.Name().c_str(), i + 1, b->config.runs, r.startup.back(), r.fps.back(),
		       r.cpu_pct.back(), r.peak_rss_kb.back() * 1024 / 1e6, r.quit.back());
	fflush(stdout);
}

void FloodRun(Bench *b, int i)
{
	Results &r = b->r;
	bool ok = b->Once([&](Run &run) {
		if (run.Start() < 0 || !run.WaitFrames(run.Frames() + 20))
			return false;
		// The normal frame period, to tell when frames are normal again.
		uint64_t b0 = run.Frames();
		double tb = fv::NowMs();
		usleep(300000);
		double period = (fv::NowMs() - tb) / static_cast<double>(run.Frames() - b0);

		double t0 = fv::NowMs();
		fv::FloodInput(b->dpy, run.Win(), b->config.flood_pairs);
		// Frame completion times from here on; the flood is drained at the
		// first frame that is followed by five of normal length.
		std::vector<double> done;
		uint64_t seen = run.Frames();
		double deadline = fv::NowMs() + 5000;
		size_t drained = 0;
		bool found = false;
		while (!found && fv::NowMs() < deadline) {
			uint64_t now = run.Frames();
			if (now != seen) {
				for (uint64_t k = seen; k < now; ++k)
					done.push_back(fv::NowMs());
				seen = now;
				for (; drained + 5 < done.size(); ++drained) {
					bool normal = true;
					for (size_t k = drained; k < drained + 5; ++k)
						normal = normal && done[k + 1] - done[k] <= 1.5 * period;
					if (normal) {
						found = true;
						break;
					}
				}
			}
			usleep(200);
		}
		if (!found)
			return false;
		double longest = 0;
		double previous = t0;
		for (size_t k = 0; k <= drained; ++k) {
			longest = std::max(longest, done[k] - previous);
			previous = done[k];
		}
		r.drain.push_back(done[drained] - t0);
		r.long_frame.push_back(longest);

		run.WaitFrames(run.Frames() + 10);
		uint64_t before = run.Frames();
		if (run.Quit() < 0)
			return false;
		r.frames_to_exit.push_back(static_cast<double>(run.Frames() - before));
		return true;
	});
	if (ok)
		printf("  %s flood %d/%d: drained in %.1f ms (longest frame %.1f ms), %g frames from Escape to exit\n",
		       b->subject.Name().c_str(), i + 1, b->config.runs, r.drain.back(), r.long_frame.back(),
		       r.frames_to_exit.back());
	fflush(stdout);
}

void Soak(Bench *b)
{
	Results &r = b->r;
	bool ok = b->Once([&](Run &run) {
		if (run.Start() < 0)
			return false;
		// Samples once a second; the first second is start-up.
		struct Sample {
			long rss;
			Cpu cpu;
			double t;
		};
		std::vector<Sample> s;
		double t0 = fv::NowMs();
		for (int i = 0; i <= b->config.soak_s && !run.Exited(); ++i) {
			double due = t0 + 1000.0 * (i + 1);
			while (fv::NowMs() < due)
				usleep(static_cast<useconds_t>(std::max(1.0, due - fv::NowMs()) * 1000));
			s.push_back({fv::RssKb(run.Pid()), ReadCpu(run.Pid()), fv::NowMs()});
		}
		if (static_cast<int>(s.size()) != b->config.soak_s + 1)
			return false;
		auto cpu_pct = [&](size_t a, size_t z) {
			double ms = TicksToMs(s[z].cpu.user + s[z].cpu.sys - s[a].cpu.user - s[a].cpu.sys);
			return ms / (s[z].t - s[a].t) * 100;
		};
		size_t last = s.size() - 1, window = std::min<size_t>(5, last);
		r.soak_rss_start = s[0].rss;
		r.soak_rss_end = s[last].rss;
		for (const Sample &x : s)
			r.soak_rss_max = std::max(r.soak_rss_max, x.rss);
		r.soak_cpu_start = cpu_pct(0, window);
		r.soak_cpu_end = cpu_pct(last - window, last);
		r.soak_s = b->config.soak_s;
		return run.Quit() >= 0;
	});
	if (ok)
		printf("  %s soak %d s: RSS %ld -> %ld KiB, CPU %.2f -> %.2f %%\n", b->subject.Name().c_str(),
		       b->config.soak_s, r.soak_rss_start, r.soak_rss_end, r.soak_cpu_start, r.soak_cpu_end);
	fflush(stdout);
}

std::string MedP95(const std::vector<double> &v, const char *format)
{
	if (v.empty())
		return "n/a";
	return Fmt(format, Median(v)) + " / " + Fmt(format, P95(v));
}

std::string Cell(const std::vector<double> &v, const char *format)
{
	return v.empty() ? "n/a" : Fmt(format, Median(v));
}

double Mb(double kib)
{
	return kib * 1024 / 1e6;
}

constexpr long kPageKb = 4;
constexpr long kSoakNoisePages = 8;

std::string FiguresTable(const Config &config, const std::vector<Bench> &benches)
{
	std::string cpu_model = Shell("sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -1");
	std::string t;
	t += "Machine: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (" + cpu_model + "), " +
	     Shell(". /etc/os-release && echo \"$PRETTY_NAME\"") + ", Linux " + Shell("uname -r") + ", Xvfb " +
	     Shell("dpkg-query -W -f='${Version}' xvfb 2>/dev/null") + " at 640x480x16.\n";
	t += "SDL: ";
	bool first = true;
	for (const Bench &b : benches) {
		if (b.subject.reference)
			continue;
		const Impl &impl = *b.subject.impl;
		t += (first ? "" : "; ") + impl.description + " (" +
		     (impl.dir.empty() ? std::string("the system's libSDL") : "LD_LIBRARY_PATH=" + impl.dir) +
		     (impl.library.empty() ? "" : ", " + impl.library) + ")";
		first = false;
	}
	t += ". The bare loop is bench/reference-loop.cpp, built and linked as the program.\n";
	t += Fmt("Runs: %d per figure (steady state %d s each), the program and the bare loop on every "
	         "implementation taking turns run by run, in an order reversed every other round; "
	         "soak %d s, flood %d key pairs + %d motions (the program only). Medians; p95 is "
	         "nearest-rank (with 10 runs, the slowest). CPU is the process's own, all threads, in %% "
	         "of one core: the total from /proc/PID/task/*/schedstat, the user/sys split from "
	         "/proc/PID/stat clock ticks.\n\n",
	         config.runs, config.steady_s, config.soak_s, config.flood_pairs, config.flood_pairs);

	t += "| Figure |";
	for (const Bench &b : benches)
		t += " " + b.subject.Name() + " |";
	t += "\n|---|";
	for (size_t i = 0; i < benches.size(); ++i)
		t += "---|";
	t += "\n";

	// program_only: the bare loop is not flooded nor soaked.
	auto row = [&](const std::string &name, auto cell, bool program_only = false) {
		t += "| " + name + " |";
		for (const Bench &b : benches)
			t += " " + (program_only && b.subject.reference ? std::string("—") : cell(b.r)) + " |";
		t += "\n";
	};
	row("Start-up, exec to first green frame (ms), median / p95",
	    [](const Results &r) { return MedP95(r.startup, "%.1f"); });
	row("Quit latency, Escape key-down to exit (ms), median / p95",
	    [](const Results &r) { return MedP95(r.quit, "%.1f"); });
	row("Frames per second, steady state", [](const Results &r) { return Cell(r.fps, "%.1f"); });
	row("CPU per second (% of one core), median / p95",
	    [](const Results &r) { return MedP95(r.cpu_pct, "%.2f"); });
	row("CPU per second, user / sys (% of one core, clock ticks)", [](const Results &r) {
		return r.user_pct.empty() ? std::string("n/a")
		                          : Fmt("%.2f / %.2f", Median(r.user_pct), Median(r.sys_pct));
	});
	row("CPU per frame, total (user / sys) (µs)", [](const Results &r) {
		return r.user_us.empty() ? std::string("n/a")
		                         : Fmt("%.0f (%.0f / %.0f)", Median(r.cpu_us), Median(r.user_us),
		                               Median(r.sys_us));
	});
	row("X server CPU per second (% of one core), for reference",
	    [](const Results &r) { return Cell(r.xvfb_pct, "%.2f"); });
	row("Peak resident memory (MB), median / largest", [](const Results &r) {
		return r.peak_rss_kb.empty() ? std::string("n/a")
		                             : Fmt("%.2f / %.2f", Mb(Median(r.peak_rss_kb)), Mb(Largest(r.peak_rss_kb)));
	});
	row("Threads while running, most seen", [](const Results &r) { return std::to_string(r.threads); });
	row("GL libraries mapped", [](const Results &r) {
		if (r.gl.empty())
			return std::string("none");
		std::string names;
		for (const std::string &name : r.gl)
			names += (names.empty() ? "" : ", ") + name;
		return Fmt("%zu: %s", r.gl.size(), names.c_str());
	});
	row("Soak: resident memory at 1 s → at end (KiB), largest", [](const Results &r) {
		return Fmt("%ld → %ld (%+ld), %ld", r.soak_rss_start, r.soak_rss_end,
		           r.soak_rss_end - r.soak_rss_start, r.soak_rss_max);
	}, true);
	row("Soak: CPU per second, first 5 s → last 5 s (%)",
	    [](const Results &r) { return Fmt("%.2f → %.2f", r.soak_cpu_start, r.soak_cpu_end); }, true);
	row("Event flood drained (ms from first event queued), median / p95",
	    [](const Results &r) { return MedP95(r.drain, "%.1f"); }, true);
	row("Event flood: longest frame while draining (ms), median",
	    [](const Results &r) { return Cell(r.long_frame, "%.1f"); }, true);
	row("Frames from Escape to exit after the flood, median",
	    [](const Results &r) { return Cell(r.frames_to_exit, "%.0f"); }, true);
	row("Failed runs", [](const Results &r) { return std::to_string(r.failures); });
	return t;
}

struct Targets {
	std::string t;
	int missed = 0, not_formed = 0;

	void Line(const std::string &who, const std::string &target, const std::string &measured, bool met)
	{
		missed += !met;
		t += "| " + who + " | " + target + " | " + measured + " | " + (met ? "met" : "**NOT met**") + " |\n";
	}
	// A target that is a ratio: measured as a / b, met when the ratio is at
	// most (or, for a floor, at least) limit.
	void Ratio(const std::string &who, const std::string &target, double a, double b, const char *format,
	           double limit, bool floor = false)
	{
		double ratio = a / b;
		bool met = std::isfinite(ratio) && (floor ? ratio >= limit : ratio <= limit);
		std::string fa = Fmt(format, a), fb = Fmt(format, b);
		Line(who, target, fa + " / " + fb + " = " + Fmt("%.2f ×", ratio), met);
	}
	void NotFormed(const std::string &who, const std::string &target, const std::string &why)
	{
		++not_formed;
		t += "| " + who + " | " + target + " | cannot be formed: " + why + " | n/a |\n";
	}
};

Targets TargetsTable(const std::vector<Bench> &benches)
{
	const Bench *sdl = nullptr;
	for (const Bench &b : benches)
		if (!b.subject.reference && b.subject.impl->kind == "sdl" && !sdl)
			sdl = &b;
	Targets g;
	g.t = "| Implementation | Target | Measured | |\n|---|---|---|---|\n";
	for (size_t i = 0; i < benches.size(); ++i) {
		const Bench &b = benches[i];
		if (b.subject.reference)
			continue;
		// Each program is followed by its bare loop on the same implementation.
		const Results &r = b.r, &ref = benches[i + 1].r;
		const std::string who = b.subject.impl->description;
		if (b.subject.impl->kind == "sdl") {
			g.Ratio(who, "CPU per second ≤ 1.10 × the bare loop's (median, %)", Median(r.cpu_pct),
			        Median(ref.cpu_pct), "%.2f", 1.10);
			g.Ratio(who, "peak resident memory ≤ 1.05 × the bare loop's (largest, MB)",
			        Mb(Largest(r.peak_rss_kb)), Mb(Largest(ref.peak_rss_kb)), "%.2f", 1.05);
		} else {
			const char *const ratios[] = {
				"CPU per second ≤ 2.5 × SDL 1.2.15's (median, %)",
				"start-up ≤ 2 × SDL 1.2.15's (median, ms)",
				"quit latency ≤ 1.5 × SDL 1.2.15's (median, ms)",
				"frames per second ≥ 0.9 × SDL 1.2.15's (median)",
			};
			if (sdl) {
				const Results &s = sdl->r;
				g.Ratio(who, ratios[0], Median(r.cpu_pct), Median(s.cpu_pct), "%.2f", 2.5);
				g.Ratio(who, ratios[1], Median(r.startup), Median(s.startup), "%.1f", 2);
				g.Ratio(who, ratios[2], Median(r.quit), Median(s.quit), "%.1f", 1.5);
				g.Ratio(who, ratios[3], Median(r.fps), Median(s.fps), "%.1f", 0.9, true);
			} else {
				for (const char *target : ratios)
					g.NotFormed(who, target, "SDL 1.2.15 is not installed here");
			}
			double peak = Mb(Largest(r.peak_rss_kb));
			g.Line(who, "peak resident memory ≤ 15 MB (largest)", Fmt("%.2f MB", peak), peak <= 15);
			g.Line(who, "no GL library mapped", r.gl.empty() ? "none" : Fmt("%zu mapped", r.gl.size()),
			       r.gl.empty() && !r.peak_rss_kb.empty());
			g.Line(who, "no thread beyond the main one", Fmt("%d at most", r.threads), r.threads == 1);
		}
		g.Line(who, Fmt("soak: resident memory grows ≤ %ld pages", kSoakNoisePages),
		       Fmt("%+ld KiB", r.soak_rss_end - r.soak_rss_start),
		       r.soak_s > 0 && r.soak_rss_end - r.soak_rss_start <= kSoakNoisePages * kPageKb);
		g.Line(who, "no failed run, the program's or the bare loop's", Fmt("%d", r.failures + ref.failures),
		       r.failures + ref.failures == 0);
	}
	return g;
}

int Usage(const char *argv0)
{
	fprintf(stderr, "usage: %s [--runs N] [--soak SECONDS] [--steady SECONDS] [--out FILE]\n", argv0);
	return 2;
}

} // namespace

int main(int argc, char *argv[])
{
	Config config;
	for (int i = 1; i < argc; ++i) {
		std::string a = argv[i];
		if (i + 1 >= argc)
			return Usage(argv[0]);
		if (a == "--runs")
			config.runs = atoi(argv[++i]);
		else if (a == "--soak")
			config.soak_s = atoi(argv[++i]);
		else if (a == "--steady")
			config.steady_s = atoi(argv[++i]);
		else if (a == "--out")
			config.out = argv[++i];
		else
			return Usage(argv[0]);
	}
	if (config.runs < 1 || config.soak_s < 2 || config.steady_s < 1)
		return Usage(argv[0]);

	const std::vector<Impl> impls = ReadImplementations(FV_SDL_IMPLEMENTATIONS);
	if (impls.empty()) {
		fprintf(stderr, "no SDL 1.2 implementation listed in %s\n", FV_SDL_IMPLEMENTATIONS);
		return 2;
	}

	// A server for each implementation, so that no implementation inherits
	// another's server state; the program and its bare loop share it.
	std::vector<fv::XServer> servers(impls.size());
	std::vector<Display *> displays;
	for (fv::XServer &server : servers) {
		std::string error;
		Display *dpy = nullptr;
		if (!fv::StartXvfb(&server, 16, &error) || !(dpy = fv::Connect(server.display))) {
			fprintf(stderr, "cannot start or reach an Xvfb: %s\n", error.c_str());
			for (fv::XServer &s : servers)
				fv::StopXvfb(&s);
			return 2;
		}
		displays.push_back(dpy);
	}
	// Each implementation's program, then its bare loop.
	std::vector<Bench> benches;
	for (size_t i = 0; i < impls.size(); ++i)
		for (bool reference : {false, true}) {
			benches.push_back({config, {&impls[i], reference}, servers[i], displays[i], {}});
			printf("%s on Xvfb %s\n", benches.back().subject.Name().c_str(), servers[i].display.c_str());
		}
	fflush(stdout);

	// Turns taken run by run, so that the machine's drift in load reaches
	// every subject alike; reversed every other round so that none always
	// runs first.
	for (int i = 0; i < config.runs; ++i)
		for (size_t k = 0; k < benches.size(); ++k)
			SteadyRun(&benches[i % 2 ? benches.size() - 1 - k : k], i);
	for (int i = 0; i < config.runs; ++i)
		for (Bench &b : benches)
			if (!b.subject.reference)
				FloodRun(&b, i);
	for (Bench &b : benches)
		if (!b.subject.reference)
			Soak(&b);

	for (Display *dpy : displays)
		XCloseDisplay(dpy);
	for (fv::XServer &server : servers)
		fv::StopXvfb(&server);

	Targets targets = TargetsTable(benches);
	std::string table = FiguresTable(config, benches) + "\nTargets:\n\n" + targets.t + "\n" +
	                    (targets.missed ? Fmt("%d target(s) NOT met", targets.missed) : "All targets met");
	if (targets.not_formed)
		table += Fmt(" (%d could not be formed here)", targets.not_formed);
	table += ".\n";
	printf("\n%s", table.c_str());
	if (!config.out.empty()) {
		std::ofstream out(config.out);
		out << table;
		if (!out) {
			fprintf(stderr, "cannot write %s\n", config.out.c_str());
			return 1;
		}
		printf("\nWritten to %s\n", config.out.c_str());
	}
	int failures = 0;
	for (const Bench &b : benches)
		failures += b.r.failures;
	return failures ? 1 : 0;
}
