/*
 * Turns the Results gathered for a list of benches into Markdown: a table of figures for X, one
 * for the desktops, and a table of targets judged met or not. Small helpers reduce the per-run
 * vectors to a median, a p95 or a largest value; an empty vector gives NAN, which the cell helpers
 * print as "n/a" and which no ratio or memory bound accepts. TargetsTable creates the Targets
 * object with its header, and DesktopTargets must come after it, as it appends rows and goes on
 * with the same counts. The bounds come from targets.def and expected.h, while the machine and
 * package versions are asked of the shell at the time of the report.
 */
#include "report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "expected.h"

namespace bench {

// Formats in two passes: the first, with no buffer, returns the length, the second fills a string
// of that size. A formatting error gives a negative length and so an empty string.
std::string Fmt(const char *format, ...)
{
	// The first vsnprintf uses up args, so the second needs a copy made before it.
	va_list args, again;
	va_start(args, format);
	va_copy(again, args);
	int n = vsnprintf(nullptr, 0, format, args);
	va_end(args);
	std::string text(n > 0 ? n : 0, '\0');
	// The extra byte is for the terminator, which lands on the null that std::string keeps after
	// its last character.
	vsnprintf(&text[0], text.size() + 1, format, again);
	va_end(again);
	return text;
}

namespace {

// A target of targets.def: the figure's ratio to another's, at most (or, for
// a floor, at least) its bound.
struct RatioTarget {
	const char *figure;
	// bound is the number compared; bound_text is the same macro argument as spelled in
	// targets.def, so that a bound written 1.10 is shown as 1.10 and not 1.1.
	double bound;
	const char *bound_text, *reference;
	// True turns the bound from a ceiling into a minimum, both in Text() and in the comparison
	// made by Targets::Ratio.
	bool floor;

	std::string Text() const { return std::string(figure) + (floor ? " ≥ " : " ≤ ") + bound_text + " × " + reference; }
};
// Makes one constant of each entry, named by its first argument; the subject argument is not used
// here.
#define FV_BENCH_RATIO(name, subject, figure, bound, reference, floor) \
	constexpr RatioTarget name = {figure, bound, #bound, reference, floor};
#include "targets.def"
#undef FV_BENCH_RATIO

void Ratio(Targets *targets, const std::string &who, const RatioTarget &target, double a, double b, const char *format)
{
	// With a = 3.00, b = 2.50 and a bound of 1.25 the ratio is 1.20: met as a ceiling, missed as a
	// floor.
	targets->Ratio(who, target.Text(), a, b, format, target.bound, target.floor);
}

// The target of a thread bound of program.def.
std::string ThreadTarget(int most)
{
	return most == 1 ? std::string("no thread beyond the main one") : Fmt("%d threads at most", most);
}

// Takes a copy because sorting would otherwise lose the caller's order of runs. For 3, 1, 10, 2
// the sorted middle pair is 2 and 3, so the result is 2.5.
double Median(std::vector<double> v)
{
	if (v.empty())
		return NAN;
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank: with fewer than 20 runs this is the slowest.
double P95(std::vector<double> v)
{
	if (v.empty())
		return NAN;
	std::sort(v.begin(), v.end());
	// The rank counts from 1, hence the 1 taken off for the index: 10 runs give ceil(9.5) = 10 and
	// so v[9], the last; 20 runs give 19 and so v[18], the last but one.
	size_t rank = static_cast<size_t>(std::ceil(0.95 * v.size()));
	return v[std::max<size_t>(rank, 1) - 1];
}

double Largest(const std::vector<double> &v)
{
	return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

// Returns what the command writes to its standard output. Its exit status is not looked at, so a
// command that fails silently, or a pipe that cannot be opened, gives an empty string.
std::string Shell(const std::string &command)
{
	std::string out;
	if (FILE *p = popen(command.c_str(), "r")) {
		// A line longer than the buffer arrives in several pieces, which the appending joins
		// again.
		char buf[256];
		while (fgets(buf, sizeof buf, p))
			out += buf;
		pclose(p);
	}
	// The output is set in the middle of sentences, where a trailing newline would break the
	// paragraph.
	while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
		out.pop_back();
	return out;
}

// The format is applied to both figures, so it must hold exactly one conversion for a double.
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

// From KiB, as the runs record it, to decimal megabytes: 10000 KiB is 10.24 MB. NAN stays NAN.
double Mb(double kib)
{
	return kib * 1024 / 1e6;
}

// The bare loop on the same implementation as the program's bench.
const Bench *BareLoopOf(const std::vector<Bench> &benches, const Bench &program)
{
	// Null when the list has no bare loop with the same label; callers must allow for that.
	for (const Bench &b : benches)
		if (b.subject.reference && b.subject.impl->label == program.subject.impl->label)
			return &b;
	return nullptr;
}

// The GL libraries mapped, by file name, or without their versions
// (libGL.so.1.7.0 as libGL) where the table is narrow.
std::string GlCell(const Results &r, bool short_names)
{
	// SteadyRun records the frame rate and the libraries together, so without a frame rate an
	// empty set means nothing was observed, not that no library was mapped.
	if (r.fps.empty())
		return "n/a";
	if (r.gl.empty())
		return "none";
	std::string names;
	for (const std::string &name : r.gl)
		names += (names.empty() ? "" : ", ") + (short_names ? name.substr(0, name.find(".so")) : name);
	// The count is of full file names, so two versions of one library count as two even where
	// their short names look the same.
	return Fmt("%zu: %s", r.gl.size(), names.c_str());
}

// The figures on X, a column for each bench.
std::string Rows(const std::vector<Bench> &benches)
{
	std::string t;
	t += "| Figure |";
	for (const Bench &b : benches)
		t += " " + b.subject.Name() + " |";
	t += "\n|---|";
	for (size_t i = 0; i < benches.size(); ++i)
		t += "---|";
	t += "\n";

	// program_only: the bare loop is not flooded nor soaked.
	auto row = [&](const std::string &name, auto cell, bool program_only = false) {
		// cell formats one bench's Results, so one call fills a whole row and the columns keep the
		// order of the header.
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
		// The user and system vectors get their values in the same run, so testing one covers
		// both.
		return r.user_pct.empty() ? std::string("n/a")
		                          : Fmt("%.2f / %.2f", Median(r.user_pct), Median(r.sys_pct));
	});
	row("CPU per frame, total (user / sys) (µs)", [](const Results &r) {
		// The total comes from the scheduler's run time and the split from clock ticks, and each
		// is a median of its own, so the two parts need not add up to the total.
		return r.user_us.empty() ? std::string("n/a")
		                         : Fmt("%.0f (%.0f / %.0f)", Median(r.cpu_us), Median(r.user_us),
		                               Median(r.sys_us));
	});
	row("X server CPU per second (% of one core), for reference",
	    [](const Results &r) { return Cell(r.server_pct, "%.2f"); });
	row("Peak resident memory (MB), median / largest", [](const Results &r) {
		return r.peak_rss_kb.empty() ? std::string("n/a")
		                             : Fmt("%.2f / %.2f", Mb(Median(r.peak_rss_kb)), Mb(Largest(r.peak_rss_kb)));
	});
	// Both are read in the steady state: none seen there, nothing known.
	row("Threads while running, most seen",
	    [](const Results &r) { return r.fps.empty() ? std::string("n/a") : std::to_string(r.threads); });
	row("GL libraries mapped", [](const Results &r) { return GlCell(r, false); });
	// The start is the first sample, taken one second after the window showed green, so memory
	// claimed during start-up is not counted as growth.
	row("Soak: resident memory at 1 s → at end (KiB), largest", [](const Results &r) {
		return Fmt("%ld → %ld (%+ld), %ld", r.soak_rss_start, r.soak_rss_end,
		           r.soak_rss_end - r.soak_rss_start, r.soak_rss_max);
	}, true);
	// Soak shortens the windows when it has fewer than 5 s: a soak of 10 s compares 0-5 with 5-10,
	// one under 10 s has overlapping windows, and one of 5 s or less compares the same span with
	// itself.
	row("Soak: CPU per second, first 5 s → last 5 s (%)",
	    [](const Results &r) { return Fmt("%.2f → %.2f", r.soak_cpu_start, r.soak_cpu_end); }, true);
	row("Event flood drained (ms from first event queued), median / p95",
	    [](const Results &r) { return MedP95(r.drain, "%.1f"); }, true);
	row("Event flood: longest frame while draining (ms), median",
	    [](const Results &r) { return Cell(r.long_frame, "%.1f"); }, true);
	row("Frames from Escape to exit after the flood, median",
	    [](const Results &r) { return Cell(r.frames_to_exit, "%.0f"); }, true);
	// Steady, flood and soak runs all add to this one count.
	row("Failed runs", [](const Results &r) { return std::to_string(r.failures); });
	return t;
}

} // namespace

std::string FiguresTable(const Config &config, const std::vector<Bench> &benches)
{
	// /proc/cpuinfo repeats the model for each processor, so only the first is kept.
	std::string cpu_model = Shell("sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -1");
	std::string t;
	t += "Machine: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (" + cpu_model + "), " +
	     Shell(". /etc/os-release && echo \"$PRETTY_NAME\"") + ", Linux " + Shell("uname -r") + ", Xvfb " +
	     Shell("dpkg-query -W -f='${Version}' xvfb 2>/dev/null") + " at 640x480x16.\n";
	t += "SDL: ";
	bool first = true;
	for (const Bench &b : benches) {
		// An implementation has two benches, the program's and the bare loop's; skipping the
		// latter lists it once.
		if (b.subject.reference)
			continue;
		const Impl &impl = *b.subject.impl;
		t += (first ? "" : "; ") + impl.description + " (" +
		     (impl.dir.empty() ? std::string("the system's libSDL") : "LD_LIBRARY_PATH=" + impl.dir) +
		     (impl.library.empty() ? "" : ", " + impl.library) + ")";
		first = false;
	}
	t += ". The bare loop is bench/reference-loop.cpp, built and linked as the program.\n";
	// flood_pairs is passed twice because the one setting gives both the key pairs and the
	// motions.
	t += Fmt("Runs: %d per figure (steady state %d s each), the program and the bare loop on every "
	         "implementation taking turns run by run, in an order reversed every other round; "
	         "soak %d s, flood %d key pairs + %d motions (the program only). Medians; p95 is "
	         "nearest-rank (with fewer than 20 runs, the slowest). CPU is the process's own, all threads, in %% "
	         "of one core: the total from /proc/PID/task/*/schedstat, the user/sys split from "
	         "/proc/PID/stat clock ticks.\n\n",
	         config.runs, config.steady_s, config.soak_s, config.flood_pairs, config.flood_pairs);

	return t + Rows(benches);
}

Targets TargetsTable(const std::vector<Bench> &benches)
{
	// The first SDL 1.2 program in the list is the yardstick for each sdl12-compat implementation
	// below.
	const Bench *sdl = nullptr;
	for (const Bench &b : benches)
		if (!b.subject.reference && b.subject.impl->kind == "sdl" && !sdl)
			sdl = &b;
	Targets targets;
	targets.table = "| Implementation | Target | Measured | |\n|---|---|---|---|\n";
	for (const Bench &b : benches) {
		if (b.subject.reference)
			continue;
		const Bench *bare = BareLoopOf(benches, b);
		// Without a bare loop, ref is an empty Results: its medians are NAN, the ratio is not
		// finite, and the target counts as not met.
		const Results none, &r = b.r, &ref = bare ? bare->r : none;
		const std::string who = b.subject.impl->description;
		// SDL 1.2 itself is held to its own bare loop; sdl12-compat is held to the program on SDL
		// 1.2 and to fixed bounds on memory, libraries and threads.
		if (b.subject.impl->kind == "sdl") {
			Ratio(&targets, who, kSdlCpu, Median(r.cpu_pct), Median(ref.cpu_pct), "%.2f");
			Ratio(&targets, who, kSdlPeak, Mb(Largest(r.peak_rss_kb)), Mb(Largest(ref.peak_rss_kb)), "%.2f");
		} else {
			if (sdl) {
				const Results &s = sdl->r;
				Ratio(&targets, who, kCompatCpu, Median(r.cpu_pct), Median(s.cpu_pct), "%.2f");
				Ratio(&targets, who, kCompatStartup, Median(r.startup), Median(s.startup), "%.1f");
				Ratio(&targets, who, kCompatQuit, Median(r.quit), Median(s.quit), "%.1f");
				Ratio(&targets, who, kCompatFps, Median(r.fps), Median(s.fps), "%.1f");
			} else {
				// These rows go to not_formed and not to missed, so a machine without SDL 1.2 does
				// not fail them.
				for (const RatioTarget *target : {&kCompatCpu, &kCompatStartup, &kCompatQuit, &kCompatFps})
					targets.NotFormed(who, target->Text(), "SDL 1.2.15 is not installed here");
			}
			// NAN when no run gave a peak, and a comparison with NAN is false, so the line below
			// then reads as not met.
			double peak = Mb(Largest(r.peak_rss_kb));
			targets.Line(who, Fmt("peak resident memory ≤ %d MB (largest)", expected::kPeakRssMb),
			             r.peak_rss_kb.empty() ? std::string("n/a") : Fmt("%.2f MB", peak),
			             peak <= expected::kPeakRssMb);
			// An empty set passes only when some run was measured, which a recorded peak shows.
			targets.Line(who, "no GL library mapped", r.gl.empty() ? "none" : Fmt("%zu mapped", r.gl.size()),
			             r.gl.empty() && !r.peak_rss_kb.empty());
			targets.Line(who, ThreadTarget(expected::kThreads), Fmt("%d at most", r.threads),
			             r.threads <= expected::kThreads);
		}
		// soak_s is set only once all samples are in; without that test, a soak that never
		// finished would pass with a growth of 0 - 0. Memory that shrinks meets the target.
		targets.Line(who, Fmt("soak: resident memory grows ≤ %d KiB", expected::kRssGrowthKb),
		             Fmt("%+ld KiB", r.soak_rss_end - r.soak_rss_start),
		             r.soak_s > 0 && r.soak_rss_end - r.soak_rss_start <= expected::kRssGrowthKb);
		targets.Line(who, "no failed run, the program's or the bare loop's",
		             Fmt("%d", r.failures + ref.failures), r.failures + ref.failures == 0);
	}
	return targets;
}

std::string DesktopTable(const Config &config, const std::vector<Bench> &benches,
                         const std::vector<Unmeasured> &unmeasured)
{
	auto version = [](const char *package) {
		std::string v = Shell(Fmt("dpkg-query -W -f='${Version}' %s 2>/dev/null", package));
		return v.empty() ? std::string("(not installed)") : v;
	};
	std::string env;
	// Only the program is given these settings, so the text below names them for the program
	// alone.
	for (const auto &e : config.wayland_env)
		env += (env.empty() ? "" : " ") + e.first + "=" + e.second;
	// Much of this text describes by hand what BenchOnDesktops does, such as the libdecor setting
	// for the bare loop, so a change there needs the same change here.
	std::string t = "On desktops: the program and its bare loop, in a session of their own for each row, the rows "
	                "one after another (the session started, " +
	                Fmt("%d steady run%s of %d s each, the two taking turns, the session stopped",
	                    config.desktop_runs, config.desktop_runs == 1 ? "" : "s", config.steady_s) +
	                "), with no other session running. Sway " + version("sway") +
	                " headless (pixman renderer, no XWayland); mutter " + version("mutter") +
	                " headless, as GNOME runs it; KWin " + version("kwin-wayland") +
	                " on its X11 windowed backend in an Xvfb of its own. The *Xwayland rows are those desktops "
	                "with the XWayland they start, as users log into them: there every SDL stack runs, SDL 1.2.15 "
	                "(X11 only) included, and SDL picks its backend itself; the other rows are Wayland only, for "
	                "the stacks that have it. LIBGL_ALWAYS_SOFTWARE=1 (Mesa's llvmpipe without its hardware "
	                "drivers' failures on stderr) and " +
	                (env.empty() ? std::string("SDL's defaults") : "SDL's defaults but, for the program, " + env) +
	                "; the bare loop also SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0, without which SDL2 shows no window "
	                "under KWin with no decoration plugin" +
	                ". Start-up is exec to the first frame flipped; the window is then checked to show green "
	                "on the desktop's screen (grim, mutter's screencast, KWin's Xvfb). Escape through the "
	                "desktop's input path. Backend: the window's, as the desktop sees it. Server CPU: the "
	                "compositor's and its children's (XWayland), not KWin's Xvfb nor mutter's PipeWire. "
	                "Medians; p95 is nearest-rank (with fewer than 20 runs, the slowest).\n\n";
	// Written before the early return below, so that the reasons are shown even when no desktop
	// could be measured.
	for (const Unmeasured &u : unmeasured)
		t += "Not measured: " + u.who + ": " + u.why + "\n\n";
	if (benches.empty())
		return t;
	// Twelve columns: the header, the separator and the cells joined in the loop must change
	// together.
	t += "| Session | SDL stack | Backend | Start-up (ms), median / p95 | Quit (ms), median / p95 | "
	     "Frames per second | CPU per second (% of one core), median / p95 | Server CPU per second (%) | "
	     "Peak resident memory (MB), largest | Threads, most seen | GL libraries mapped | Failed runs |\n"
	     "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
	for (const Bench &b : benches) {
		const Results &r = b.r;
		// Normally a single name; if the runs differed, both are listed, in the set's order:
		// "Wayland, X11".
		std::string backends;
		for (const std::string &name : r.backends)
			backends += (backends.empty() ? "" : ", ") + name;
		t += "| " + b.session->Name() + " | " + b.subject.Name() + " | " +
		     (backends.empty() ? "n/a" : backends) + " | " + MedP95(r.startup, "%.1f") + " | " +
		     MedP95(r.quit, "%.1f") + " | " + Cell(r.fps, "%.1f") + " | " + MedP95(r.cpu_pct, "%.2f") + " | " +
		     Cell(r.server_pct, "%.2f") + " | " +
		     (r.peak_rss_kb.empty() ? "n/a" : Fmt("%.2f", Mb(Largest(r.peak_rss_kb)))) + " | " +
		     (r.fps.empty() ? "n/a" : std::to_string(r.threads)) + " | " + GlCell(r, true) + " | " +
		     std::to_string(r.failures) + " |\n";
	}
	return t;
}

// Appends to the Targets made by TargetsTable, so the missed and not-formed totals cover X and the
// desktops together.
void DesktopTargets(Targets *targets, const std::vector<Bench> &benches, const std::vector<Bench> &desktops,
                    const std::vector<Unmeasured> &unmeasured)
{
	for (const Bench &b : desktops) {
		if (b.subject.reference)
			continue;
		const Results none, &r = b.r;
		const Bench *bare = nullptr, *on_x = nullptr;
		// The session is compared as well as the implementation, because one implementation has a
		// row on several desktops. Comparing pointers is enough: the program and its bare loop are
		// given the same session and Impl objects.
		for (const Bench &d : desktops)
			if (d.subject.reference && d.session == b.session && d.subject.impl == b.subject.impl)
				bare = &d;
		// The same implementation's program on the Xvfb, which has a different session, so only
		// the Impl is compared.
		for (const Bench &x : benches)
			if (!x.subject.reference && x.subject.impl == b.subject.impl)
				on_x = &x;
		const Results &ref = bare ? bare->r : none;
		const std::string who = b.subject.impl->description + ", on " + b.session->Name();
		// Decided by what the session offers, not by the backend SDL was seen to pick, so a
		// Wayland window in an XWayland session is still held to these targets.
		if (b.session->OffersX11()) {
			// Where an X server is reachable, the program takes SDL's
			// software path through it, as on the bench's Xvfb. SDL 1.2.15
			// has no other, and converts each frame to XWayland's 24 bits
			// where the Xvfb has 16: it is held to its bare loop there.
			if (b.subject.impl->kind == "sdl")
				Ratio(targets, who, kXSdlCpu, Median(r.cpu_pct), Median(ref.cpu_pct), "%.2f");
			else
				Ratio(targets, who, kXCompatCpu, Median(r.cpu_pct), on_x ? Median(on_x->r.cpu_pct) : NAN, "%.2f");
			double peak = Mb(Largest(r.peak_rss_kb));
			targets->Line(who, Fmt("peak resident memory ≤ %d MB (largest)", expected::kPeakRssMb),
			        r.peak_rss_kb.empty() ? std::string("n/a") : Fmt("%.2f MB", peak), peak <= expected::kPeakRssMb);
			targets->Line(who, "no GL library mapped", r.gl.empty() ? "none" : Fmt("%zu mapped", r.gl.size()),
			        r.gl.empty() && !r.peak_rss_kb.empty());
			targets->Line(who, ThreadTarget(expected::kThreads), Fmt("%d at most", r.threads),
			        r.threads <= expected::kThreads);
		} else {
			// On Wayland alone SDL has no software path: the least of
			// Mesa's, against SDL's default in the same session.
			Ratio(targets, who, kWaylandCpu, Median(r.cpu_pct), Median(ref.cpu_pct), "%.2f");
			// The test for a frame rate keeps a row with no steady state, whose thread count is
			// still 0, from passing.
			targets->Line(who, ThreadTarget(expected::kWaylandThreads), Fmt("%d at most", r.threads),
			        !r.fps.empty() && r.threads <= expected::kWaylandThreads);
		}
		// A missing bare loop would add 0 failures and look like a success, so its presence is
		// required too.
		targets->Line(who, "no failed run, the program's or the bare loop's", Fmt("%d", r.failures + ref.failures),
		        r.failures + ref.failures == 0 && bare);
	}
	// Each unmeasured row adds one missed target, so the report cannot end with "All targets met"
	// when a desktop was left out.
	for (const Unmeasured &u : unmeasured)
		targets->Line(u.who, "no failed run", "not measured", false);
}

} // namespace bench
