// Measures fenetre-verte from outside on a private Xvfb, against each SDL 1.2
// implementation: start-up, quit latency, steady-state frame rate and CPU,
// memory, a soak, and how long an event flood takes to drain. Prints a
// Markdown table and writes it to the given file.
#include <X11/keysym.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

struct Impl {
	std::string name, dir, version;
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

std::string PackageVersion(const std::string &package)
{
	std::string v = Shell("dpkg-query -W -f='${Version}' " + package + " 2>/dev/null");
	return v.empty() ? "unknown" : v;
}

// One run of the program under the probe, on the bench's X server.
class Run {
public:
	Run(const Impl &impl, const fv::XServer &server, Display *dpy, const std::string &dir)
	    : dpy_(dpy), counter_(dir + "/frames")
	{
		options_.argv = {FV_PROGRAM};
		if (impl.dir.empty())
			options_.unsetenv.push_back("LD_LIBRARY_PATH");
		else
			options_.setenv.push_back({"LD_LIBRARY_PATH", impl.dir});
		options_.setenv.push_back({"DISPLAY", server.display});
		options_.setenv.push_back({"LD_PRELOAD", FV_PROBE});
		options_.setenv.push_back({"FV_PROBE_COUNTER", dir + "/frames"});
		options_.unsetenv.push_back("SDL_VIDEODRIVER");
	}
	~Run()
	{
		fv::Kill(&child_);
		if (pidfd_ >= 0)
			close(pidfd_);
	}

	// Starts the program and waits for its first green frame: the start-up
	// time in ms, or a negative value on failure.
	double Start()
	{
		std::string error;
		double t0 = fv::NowMs();
		if (!counter_.Ok() || !fv::Spawn(options_, &child_, &error)) {
			fprintf(stderr, "cannot start the program: %s\n", error.c_str());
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
	// ms, or a negative value when the program did not end normally.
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
		    child_.err != "Les erreurs marchent") {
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

	Display *dpy_;
	fv::FrameCounter counter_;
	fv::ChildOptions options_;
	fv::Child child_;
	int pidfd_ = -1;
	Window window_ = None;
};

struct Results {
	std::vector<double> startup, quit, fps, cpu_pct, cpu_us, user_pct, sys_pct, user_us, sys_us, xvfb_pct;
	std::vector<double> drain, long_frame, frames_to_exit;
	long peak_rss_kb = 0;
	int failures = 0;
	long soak_rss_start = 0, soak_rss_end = 0, soak_rss_max = 0;
	double soak_cpu_start = NAN, soak_cpu_end = NAN;
	int soak_s = 0;
};

std::string TempDir()
{
	char name[] = "/tmp/fenetre-verte-bench-XXXXXX";
	return mkdtemp(name) ? name : "/tmp";
}

void SteadyRuns(const Config &config, const Impl &impl, const fv::XServer &server, Display *dpy,
                Results *r)
{
	for (int i = 0; i < config.runs; ++i) {
		std::string dir = TempDir();
		bool ok = [&] {
			Run run(impl, server, dpy, dir);
			double startup = run.Start();
			if (startup < 0 || !run.WaitFrames(run.Frames() + 20))
				return false;
			r->startup.push_back(startup);

			uint64_t f0 = run.Frames();
			Cpu c0 = ReadCpu(run.Pid()), x0 = ReadCpu(server.pid);
			double rt0 = RuntimeMs(run.Pid());
			double t0 = fv::NowMs();
			usleep(config.steady_s * 1000000);
			uint64_t f1 = run.Frames();
			Cpu c1 = ReadCpu(run.Pid()), x1 = ReadCpu(server.pid);
			double rt1 = RuntimeMs(run.Pid());
			double seconds = (fv::NowMs() - t0) / 1000;
			double frames = static_cast<double>(f1 - f0);
			double user = TicksToMs(c1.user - c0.user), sys = TicksToMs(c1.sys - c0.sys);
			r->fps.push_back(frames / seconds);
			r->cpu_pct.push_back((rt1 - rt0) / 10 / seconds);
			r->cpu_us.push_back(frames > 0 ? (rt1 - rt0) * 1000 / frames : NAN);
			r->user_pct.push_back(user / 10 / seconds);
			r->sys_pct.push_back(sys / 10 / seconds);
			r->user_us.push_back(frames > 0 ? user * 1000 / frames : NAN);
			r->sys_us.push_back(frames > 0 ? sys * 1000 / frames : NAN);
			r->xvfb_pct.push_back(TicksToMs(x1.user + x1.sys - x0.user - x0.sys) / 10 / seconds);

			double quit = run.Quit();
			if (quit < 0)
				return false;
			r->quit.push_back(quit);
			r->peak_rss_kb = std::max(r->peak_rss_kb, run.MaxRssKb());
			return true;
		}();
		std::filesystem::remove_all(dir);
		if (!ok) {
			++r->failures;
			continue;
		}
		printf("  %s run %d/%d: start-up %.1f ms, %.1f fps, CPU %.2f %%, quit %.1f ms\n",
		       impl.name.c_str(), i + 1, config.runs, r->startup.back(), r->fps.back(),
		       r->cpu_pct.back(), r->quit.back());
		fflush(stdout);
	}
}

void FloodRuns(const Config &config, const Impl &impl, const fv::XServer &server, Display *dpy,
               Results *r)
{
	for (int i = 0; i < config.runs; ++i) {
		std::string dir = TempDir();
		bool ok = [&] {
			Run run(impl, server, dpy, dir);
			if (run.Start() < 0 || !run.WaitFrames(run.Frames() + 20))
				return false;
			// The normal frame period, to tell when frames are normal again.
			uint64_t b0 = run.Frames();
			double tb = fv::NowMs();
			usleep(300000);
			double period = (fv::NowMs() - tb) / static_cast<double>(run.Frames() - b0);

			double t0 = fv::NowMs();
			fv::FloodInput(dpy, run.Win(), config.flood_pairs);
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
			r->drain.push_back(done[drained] - t0);
			r->long_frame.push_back(longest);

			run.WaitFrames(run.Frames() + 10);
			uint64_t before = run.Frames();
			if (run.Quit() < 0)
				return false;
			r->frames_to_exit.push_back(static_cast<double>(run.Frames() - before));
			return true;
		}();
		std::filesystem::remove_all(dir);
		if (!ok) {
			++r->failures;
			continue;
		}
		printf("  %s flood %d/%d: drained in %.1f ms (longest frame %.1f ms), %g frames from Escape to exit\n",
		       impl.name.c_str(), i + 1, config.runs, r->drain.back(), r->long_frame.back(),
		       r->frames_to_exit.back());
		fflush(stdout);
	}
}

void Soak(const Config &config, const Impl &impl, const fv::XServer &server, Display *dpy,
          Results *r)
{
	std::string dir = TempDir();
	bool ok = [&] {
		Run run(impl, server, dpy, dir);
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
		for (int i = 0; i <= config.soak_s && !run.Exited(); ++i) {
			double due = t0 + 1000.0 * (i + 1);
			while (fv::NowMs() < due)
				usleep(static_cast<useconds_t>(std::max(1.0, due - fv::NowMs()) * 1000));
			s.push_back({fv::RssKb(run.Pid()), ReadCpu(run.Pid()), fv::NowMs()});
		}
		if (static_cast<int>(s.size()) != config.soak_s + 1)
			return false;
		auto cpu_pct = [&](size_t a, size_t b) {
			double ms = TicksToMs(s[b].cpu.user + s[b].cpu.sys - s[a].cpu.user - s[a].cpu.sys);
			return ms / (s[b].t - s[a].t) * 100;
		};
		size_t last = s.size() - 1, window = std::min<size_t>(5, last);
		r->soak_rss_start = s[0].rss;
		r->soak_rss_end = s[last].rss;
		for (const Sample &x : s)
			r->soak_rss_max = std::max(r->soak_rss_max, x.rss);
		r->soak_cpu_start = cpu_pct(0, window);
		r->soak_cpu_end = cpu_pct(last - window, last);
		r->soak_s = config.soak_s;
		return run.Quit() >= 0;
	}();
	std::filesystem::remove_all(dir);
	if (!ok) {
		++r->failures;
		return;
	}
	printf("  %s soak %d s: RSS %ld -> %ld KiB, CPU %.2f -> %.2f %%\n", impl.name.c_str(),
	       config.soak_s, r->soak_rss_start, r->soak_rss_end, r->soak_cpu_start, r->soak_cpu_end);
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

constexpr long kPageKb = 4;
constexpr long kSoakNoisePages = 8;

bool SoakFlat(const Results &r)
{
	return r.soak_s > 0 && r.soak_rss_end - r.soak_rss_start <= kSoakNoisePages * kPageKb;
}

std::string Verdict(bool met)
{
	return met ? "met" : "**missed**";
}

std::string Table(const Config &config, const std::vector<Impl> &impls, const std::vector<Results> &res)
{
	std::string cpu_model = Shell("sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -1");
	std::string t;
	t += "Machine: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (" + cpu_model +
	     "), Linux " + Shell("uname -r") + ", Xvfb " + PackageVersion("xvfb") +
	     " at 640x480x16.\n";
	t += "SDL: ";
	for (size_t i = 0; i < impls.size(); ++i)
		t += (i ? "; " : "") + impls[i].name + " " + impls[i].version;
	t += ".\n";
	t += Fmt("Runs: %d per figure (steady state %d s each), soak %d s, flood %d key pairs + %d motions. "
	         "Medians; p95 is nearest-rank (with 10 runs, the slowest). CPU is the program's own, "
	         "all threads, in %% of one core: the total from /proc/PID/task/*/schedstat, the user/sys "
	         "split from /proc/PID/stat clock ticks.\n\n",
	         config.runs, config.steady_s, config.soak_s, config.flood_pairs, config.flood_pairs);

	t += "| Figure |";
	for (const Impl &impl : impls)
		t += " " + impl.name + " |";
	t += " Target (SDL 1.2.15) |\n|---|";
	for (size_t i = 0; i < impls.size(); ++i)
		t += "---|";
	t += "---|\n";

	auto row = [&](const std::string &name, auto cell, const std::string &target) {
		t += "| " + name + " |";
		for (const Results &r : res)
			t += " " + cell(r) + " |";
		t += " " + target + " |\n";
	};
	const Results &sys = res[0];
	double cpu = Median(sys.cpu_pct);
	row("Start-up, exec to first green frame (ms), median / p95",
	    [](const Results &r) { return MedP95(r.startup, "%.1f"); },
	    "median ≤ 150: " + Verdict(Median(sys.startup) <= 150));
	row("Quit latency, Escape key-down to exit (ms), median / p95",
	    [](const Results &r) { return MedP95(r.quit, "%.1f"); },
	    "median ≤ 25: " + Verdict(Median(sys.quit) <= 25));
	row("Frames per second, steady state",
	    [](const Results &r) { return Cell(r.fps, "%.1f"); }, "about 100");
	row("CPU per second (% of one core), median / p95",
	    [](const Results &r) { return MedP95(r.cpu_pct, "%.2f"); }, "≤ 2 %: " + Verdict(cpu <= 2));
	row("CPU per second, user / sys (% of one core, clock ticks)",
	    [](const Results &r) {
		    return r.user_pct.empty() ? std::string("n/a")
		                              : Fmt("%.2f / %.2f", Median(r.user_pct), Median(r.sys_pct));
	    },
	    "");
	row("CPU per frame, total (user / sys) (µs)",
	    [](const Results &r) {
		    return r.user_us.empty() ? std::string("n/a")
		                             : Fmt("%.0f (%.0f / %.0f)", Median(r.cpu_us), Median(r.user_us),
		                                   Median(r.sys_us));
	    },
	    "");
	row("X server CPU per second (% of one core), for reference",
	    [](const Results &r) { return Cell(r.xvfb_pct, "%.2f"); }, "");
	row("Peak resident memory (MB, largest over runs)",
	    [](const Results &r) { return Fmt("%.2f", r.peak_rss_kb * 1024 / 1e6); },
	    "≤ 12: " + Verdict(sys.peak_rss_kb * 1024 <= 12000000L && sys.peak_rss_kb > 0));
	row("Soak: resident memory at 1 s → at end (KiB), largest",
	    [](const Results &r) {
		    return Fmt("%ld → %ld (%+ld), %ld", r.soak_rss_start, r.soak_rss_end,
		               r.soak_rss_end - r.soak_rss_start, r.soak_rss_max);
	    },
	    Fmt("growth ≤ %ld pages: ", kSoakNoisePages) + Verdict(SoakFlat(sys)));
	row("Soak: CPU per second, first 5 s → last 5 s (%)",
	    [](const Results &r) { return Fmt("%.2f → %.2f", r.soak_cpu_start, r.soak_cpu_end); }, "");
	row("Event flood drained (ms from first event queued), median / p95",
	    [](const Results &r) { return MedP95(r.drain, "%.1f"); }, "");
	row("Event flood: longest frame while draining (ms), median",
	    [](const Results &r) { return Cell(r.long_frame, "%.1f"); }, "");
	row("Frames from Escape to exit after the flood, median",
	    [](const Results &r) { return Cell(r.frames_to_exit, "%.0f"); }, "");
	row("Failed runs",
	    [](const Results &r) { return std::to_string(r.failures); }, "0");
	return t;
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

	std::vector<Impl> impls = {
		{"SDL 1.2.15", "", "libsdl1.2debian " + PackageVersion("libsdl1.2debian")},
		{"sdl12-compat", FV_COMPAT_DIR,
		 "libsdl1.2-compat " + PackageVersion("libsdl1.2-compat") + " on libsdl2-2.0-0 " +
		     PackageVersion("libsdl2-2.0-0")},
	};
	if (access((impls[1].dir + "/libSDL-1.2.so.0").c_str(), R_OK) != 0) {
		fprintf(stderr, "sdl12-compat is not installed (%s)\n", impls[1].dir.c_str());
		return 2;
	}

	std::vector<Results> results;
	bool ok = true;
	for (const Impl &impl : impls) {
		// A fresh server for each implementation, so neither inherits the
		// other's server state.
		fv::XServer server;
		std::string error;
		if (!fv::StartXvfb(&server, 16, &error)) {
			fprintf(stderr, "%s\n", error.c_str());
			return 2;
		}
		Display *dpy = fv::Connect(server.display);
		if (!dpy) {
			fprintf(stderr, "cannot connect to %s\n", server.display.c_str());
			fv::StopXvfb(&server);
			return 2;
		}
		printf("%s (%s) on Xvfb %s\n", impl.name.c_str(), impl.version.c_str(), server.display.c_str());
		fflush(stdout);
		Results r;
		SteadyRuns(config, impl, server, dpy, &r);
		FloodRuns(config, impl, server, dpy, &r);
		Soak(config, impl, server, dpy, &r);
		ok = ok && r.failures == 0;
		results.push_back(r);
		XCloseDisplay(dpy);
		fv::StopXvfb(&server);
	}

	std::string table = Table(config, impls, results);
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
	return ok ? 0 : 1;
}
