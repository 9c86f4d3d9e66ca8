#include "runs.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "expected.h"
#include "settings.h"
#include "frame_counter.h"

namespace bench {

namespace {

constexpr int kWait = 10000; // ms; bounds a hang only

// One run of the program or the bare loop under the probe, on the bench's X
// server or Wayland compositor.
class Run {
public:
	Run(const Bench &b, const std::string &dir)
	    : program_(!b.subject.reference), session_(b.session), at_flip_(b.startup_at_first_flip),
	      counter_(dir + "/frames")
	{
		options_.argv = {b.subject.reference ? FV_REFERENCE : FV_PROGRAM};
		if (b.subject.impl->dir.empty())
			options_.unsetenv.push_back("LD_LIBRARY_PATH");
		else
			options_.setenv.push_back({"LD_LIBRARY_PATH", b.subject.impl->dir});
		options_.setenv.push_back({"LD_PRELOAD", FV_PROBE});
		options_.setenv.push_back({"FV_PROBE_COUNTER", dir + "/frames"});
		// SDL's own driver choice and the program's settings, whatever the
		// calling shell has set.
		for (const std::string &name : expected::SettingNames())
			options_.unsetenv.push_back(name);
		options_.unsetenv.push_back("SDL_VIDEODRIVER");
		session_->Environment(&options_);
		for (const auto &e : b.env) {
			auto &set = options_.setenv;
			auto &unset = options_.unsetenv;
			set.erase(std::remove_if(set.begin(), set.end(), [&](const auto &x) { return x.first == e.first; }),
			          set.end());
			unset.erase(std::remove(unset.begin(), unset.end(), e.first), unset.end());
			set.push_back(e);
		}
	}
	~Run()
	{
		fv::Kill(&child_);
		if (pidfd_ >= 0)
			close(pidfd_);
	}

	// Starts the child and waits for its window to show green: the start-up
	// time in ms (to the first green frame, or to the first frame flipped
	// where the session reads the window slowly), or a negative value on
	// failure.
	double Start()
	{
		std::string error;
		double t0 = fv::NowMs();
		if (!counter_.Ok() || !fv::Spawn(options_, &child_, &error)) {
			fprintf(stderr, "cannot start %s: %s\n", options_.argv[0].c_str(), error.c_str());
			return -1;
		}
		pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child_.pid, 0));
		bool flipped = !at_flip_ || WaitFrames(1);
		double t = fv::NowMs() - t0;
		if (!flipped || !session_->WaitForWindow(&child_, kWait, &error)) {
			fv::WaitExit(&child_, 100);
			fprintf(stderr, "no green window on %s: %s; status %d, stderr: %s\n", session_->Name().c_str(),
			        error.c_str(), fv::ExitCode(child_), child_.err.c_str());
			return -1;
		}
		return at_flip_ ? t : fv::NowMs() - t0;
	}

	pid_t Pid() const { return child_.pid; }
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
		std::string error;
		double t0 = fv::NowMs();
		session_->TypeEscape(true, &error);
		if (!WaitGone(t0 + kWait))
			return -1;
		double t = fv::NowMs() - t0;
		// Leaves the keyboard as it was for the next run.
		session_->TypeEscape(false, &error);
		if (!fv::WaitExit(&child_, kWait) || fv::ExitCode(child_) != 0 ||
		    (program_ && child_.err != expected::kClosing)) {
			fprintf(stderr, "abnormal end: status %d, stderr: %s\n", fv::ExitCode(child_),
			        child_.err.c_str());
			return -1;
		}
		return t;
	}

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
	fv::Session *session_;
	bool at_flip_;
	fv::FrameCounter counter_;
	fv::ChildOptions options_;
	fv::Child child_;
	int pidfd_ = -1;
};

// The CPU of a server and of what it started: a desktop's XWayland.
fv::Cpu TreeCpu(pid_t server)
{
	std::map<pid_t, fv::ProcStat> all = fv::AllProcesses();
	fv::Cpu sum;
	for (const auto &[pid, stat] : all) {
		pid_t up = pid;
		while (up > 0 && up != server)
			up = all.count(up) ? all[up].ppid : 0;
		if (server > 0 && up == server) {
			sum.user += stat.utime;
			sum.sys += stat.stime;
		}
	}
	return sum;
}

// Runs body on a fresh run of the subject, with a scratch directory of its
// own; counts a failure when it returns false.
template <typename Body> bool Once(Bench *b, Body body)
{
	char name[] = "/tmp/fenetre-verte-bench-XXXXXX";
	std::string dir = mkdtemp(name) ? name : "/tmp";
	bool ok = [&] {
		Run run(*b, dir);
		return body(run);
	}();
	std::filesystem::remove_all(dir);
	if (!ok)
		++b->r.failures;
	return ok;
}

} // namespace

void SteadyRun(Bench *b, int i, int n)
{
	Results &r = b->r;
	bool ok = Once(b, [&](Run &run) {
		double startup = run.Start();
		if (startup < 0)
			return false;
		r.backends.insert(b->session->WindowIsWayland() ? "Wayland" : "X11");
		if (!run.WaitFrames(run.Frames() + 20))
			return false;
		r.startup.push_back(startup);

		int threads = fv::Threads(run.Pid());
		std::set<std::string> gl = fv::GlLibraries(run.Pid());
		// The server's tree is read outside the program's window: reading
		// all of /proc takes a while.
		fv::Cpu x0 = TreeCpu(b->session->ServerPid());
		uint64_t f0 = run.Frames();
		fv::Cpu c0 = fv::ReadCpu(run.Pid());
		double rt0 = fv::RuntimeMs(run.Pid());
		double t0 = fv::NowMs();
		usleep(b->config.steady_s * 1000000);
		uint64_t f1 = run.Frames();
		fv::Cpu c1 = fv::ReadCpu(run.Pid());
		double rt1 = fv::RuntimeMs(run.Pid());
		double seconds = (fv::NowMs() - t0) / 1000;
		fv::Cpu x1 = TreeCpu(b->session->ServerPid());
		threads = std::max(threads, fv::Threads(run.Pid()));
		for (const std::string &name : fv::GlLibraries(run.Pid()))
			gl.insert(name);
		// The program's own peak, from its exec on: wait4's ru_maxrss would
		// also count what the child had of our memory between fork and exec.
		long peak = fv::PeakRssKb(run.Pid());

		double frames = static_cast<double>(f1 - f0);
		double user = fv::TicksToMs(c1.user - c0.user), sys = fv::TicksToMs(c1.sys - c0.sys);
		r.fps.push_back(frames / seconds);
		r.cpu_pct.push_back((rt1 - rt0) / 10 / seconds);
		r.cpu_us.push_back(frames > 0 ? (rt1 - rt0) * 1000 / frames : NAN);
		r.user_pct.push_back(user / 10 / seconds);
		r.sys_pct.push_back(sys / 10 / seconds);
		r.user_us.push_back(frames > 0 ? user * 1000 / frames : NAN);
		r.sys_us.push_back(frames > 0 ? sys * 1000 / frames : NAN);
		r.server_pct.push_back(fv::TicksToMs(x1.user + x1.sys - x0.user - x0.sys) / 10 / seconds);
		r.threads = std::max(r.threads, threads);
		r.gl.insert(gl.begin(), gl.end());

		// A run that ends but not as it should still tells its memory.
		if (peak >= 0)
			r.peak_rss_kb.push_back(static_cast<double>(peak));
		double quit = run.Quit();
		if (quit < 0)
			return false;
		r.quit.push_back(quit);
		return true;
	});
	if (ok)
		printf("  %s on %s run %d/%d: start-up %.1f ms, %.1f fps, CPU %.2f %%, %.2f MB, quit %.1f ms\n",
		       b->subject.Name().c_str(), b->session->Name().c_str(), i + 1, n, r.startup.back(), r.fps.back(),
		       r.cpu_pct.back(), r.peak_rss_kb.back() * 1024 / 1e6, r.quit.back());
	fflush(stdout);
}

void FloodRun(Bench *b, int i)
{
	Results &r = b->r;
	bool ok = Once(b, [&](Run &run) {
		if (run.Start() < 0 || !run.WaitFrames(run.Frames() + 20))
			return false;
		// The normal frame period, to tell when frames are normal again.
		uint64_t b0 = run.Frames();
		double tb = fv::NowMs();
		usleep(300000);
		double period = (fv::NowMs() - tb) / static_cast<double>(run.Frames() - b0);

		double t0 = fv::NowMs();
		fv::FloodInput(b->session->XDisplay(), b->session->XWindow(), b->config.flood_pairs);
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
	bool ok = Once(b, [&](Run &run) {
		if (run.Start() < 0)
			return false;
		// Samples once a second; the first second is start-up.
		struct Sample {
			long rss;
			fv::Cpu cpu;
			double t;
		};
		std::vector<Sample> s;
		double t0 = fv::NowMs();
		for (int i = 0; i <= b->config.soak_s && !run.Exited(); ++i) {
			double due = t0 + 1000.0 * (i + 1);
			while (fv::NowMs() < due)
				usleep(static_cast<useconds_t>(std::max(1.0, due - fv::NowMs()) * 1000));
			s.push_back({fv::RssKb(run.Pid()), fv::ReadCpu(run.Pid()), fv::NowMs()});
		}
		if (static_cast<int>(s.size()) != b->config.soak_s + 1)
			return false;
		auto cpu_pct = [&](size_t a, size_t z) {
			double ms = fv::TicksToMs(s[z].cpu.user + s[z].cpu.sys - s[a].cpu.user - s[a].cpu.sys);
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

} // namespace bench
