// Measures fenetre-verte from outside on a private Xvfb, on each SDL 1.2
// implementation found at configure time, beside a bare SDL loop built from
// reference-loop.cpp: start-up, quit latency, steady-state frame rate and CPU,
// memory, threads and libraries loaded, a soak, and how long an event flood
// takes to drain (runs.cpp); then the program's steady state on the
// desktops, headless, beside the bare loop again: sway, mutter and KWin on
// Wayland alone for each implementation that has Wayland, mutter and KWin
// with their XWayland for every implementation. Prints Markdown tables of the figures and one of the
// targets (report.cpp), and writes them to the given file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "report.h"
#include "runs.h"

using namespace bench;

namespace {

// label TAB library_dir TAB kind TAB description [TAB library [TAB sdl2 TAB
// sdl3]], one implementation a line; what SDL2 and SDL3 are is in the
// description already.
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

int Usage(const char *argv0)
{
	fprintf(stderr,
	        "usage: %s [--runs N] [--desktop-runs N] [--soak SECONDS] [--steady SECONDS] [--out FILE]\n"
	        "       [--wayland-env NAME=VALUE]...\n",
	        argv0);
	return 2;
}

// False when an option is unknown, lacks its value or is out of range.
bool ParseOptions(int argc, char *argv[], Config *config)
{
	for (int i = 1; i < argc; ++i) {
		std::string a = argv[i];
		if (i + 1 >= argc)
			return false;
		if (a == "--runs")
			config->runs = atoi(argv[++i]);
		else if (a == "--desktop-runs")
			config->desktop_runs = atoi(argv[++i]);
		else if (a == "--soak")
			config->soak_s = atoi(argv[++i]);
		else if (a == "--steady")
			config->steady_s = atoi(argv[++i]);
		else if (a == "--out")
			config->out = argv[++i];
		else if (a == "--wayland-env" && strchr(argv[i + 1], '=')) {
			std::string e = argv[++i];
			config->wayland_env.push_back({e.substr(0, e.find('=')), e.substr(e.find('=') + 1)});
		}
		else
			return false;
	}
	return config->runs >= 1 && config->desktop_runs >= 1 && config->soak_s >= 2 && config->steady_s >= 1;
}

using Sessions = std::vector<std::unique_ptr<fv::Session>>;

// Each implementation's program and its bare loop on an Xvfb of their own, so
// that no implementation inherits another's server state: steady runs, then
// the program's floods and soak. The benches point into sessions. False when
// an Xvfb cannot start.
bool BenchOnXvfb(const Config &config, const std::vector<Impl> &impls, Sessions *sessions,
                 std::vector<Bench> *benches)
{
	for (size_t i = 0; i < impls.size(); ++i) {
		std::string error;
		sessions->push_back(fv::MakeSession(fv::kXvfb, &error));
		if (!sessions->back() || !sessions->back()->Start(&error)) {
			fprintf(stderr, "cannot start an Xvfb: %s\n", error.c_str());
			return false;
		}
	}
	for (size_t i = 0; i < impls.size(); ++i)
		for (bool reference : {false, true}) {
			benches->push_back({config, {&impls[i], reference}, (*sessions)[i].get(), {}, false, {}});
			printf("%s on Xvfb\n", benches->back().subject.Name().c_str());
		}
	fflush(stdout);

	// Turns taken run by run, so that the machine's drift in load reaches
	// every subject alike; reversed every other round so that none always
	// runs first.
	std::vector<Bench> &all = *benches;
	for (int i = 0; i < config.runs; ++i)
		for (size_t k = 0; k < all.size(); ++k)
			SteadyRun(&all[i % 2 ? all.size() - 1 - k : k], i, config.runs);
	for (int i = 0; i < config.runs; ++i)
		for (Bench &b : all)
			if (!b.subject.reference)
				FloodRun(&b, i);
	for (Bench &b : all)
		if (!b.subject.reference)
			Soak(&b);
	for (auto &session : *sessions)
		session->Stop();
	return true;
}

// The program on the desktops, with no X server left running: a session for
// each row, one at a time, as the desktops are heavy; on the Wayland-only
// sessions, the stacks that have Wayland. A row whose session cannot start
// goes to unmeasured. The benches point into sessions.
void BenchOnDesktops(const Config &config, const std::vector<Impl> &impls, Sessions *sessions,
                     std::vector<Bench> *desktops, std::vector<Unmeasured> *unmeasured)
{
	for (fv::SessionName session_name : {fv::kSway, fv::kMutter, fv::kKwin, fv::kMutterXwayland, fv::kKwinXwayland})
		for (const Impl &impl : impls) {
			const char *name = fv::NameOf(session_name);
			std::string error;
			std::unique_ptr<fv::Session> session = fv::MakeSession(session_name, &error);
			if (!session) {
				fprintf(stderr, "%s: %s\n", name, error.c_str());
				unmeasured->push_back({std::string(name) + ", every SDL stack", error});
				break;
			}
			if (impl.kind == "sdl" && !session->OffersX11())
				continue;
			const std::string who = impl.description + ", on " + name;
			if (!session->Start(&error)) {
				fprintf(stderr, "%s: %s\n", who.c_str(), error.c_str());
				unmeasured->push_back({who, error});
				session->Stop();
				continue;
			}
			printf("%s\n", who.c_str());
			fflush(stdout);
			sessions->push_back(std::move(session));
			// The program and its bare loop, taking turns as on X.
			desktops->push_back({config, {&impl, false}, sessions->back().get(), config.wayland_env, true, {}});
			// SDL's default but for the one setting without which SDL2 2.26
			// to 2.32 never show a window under KWin with no decoration
			// plugin; it changes nothing of how SDL draws.
			desktops->push_back({config, {&impl, true}, sessions->back().get(),
			                    {{"SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0"}}, true, {}});
			Bench *row = &(*desktops)[desktops->size() - 2];
			for (int i = 0; i < config.desktop_runs; ++i)
				for (int k = 0; k < 2; ++k)
					SteadyRun(&row[i % 2 ? 1 - k : k], i, config.desktop_runs);
			sessions->back()->Stop();
		}
}

// The tables of figures and targets, printed and written to config.out;
// false when that file cannot be written.
bool Report(const Config &config, const std::vector<Bench> &benches, const std::vector<Bench> &desktops,
            const std::vector<Unmeasured> &unmeasured)
{
	Targets targets = TargetsTable(benches);
	DesktopTargets(&targets, benches, desktops, unmeasured);
	std::string table = FiguresTable(config, benches) + "\n" + DesktopTable(config, desktops, unmeasured) +
	                    "\nTargets:\n\n" + targets.table + "\n" +
	                    (targets.missed ? Fmt("%d target(s) NOT met", targets.missed) : "All targets met");
	if (targets.not_formed)
		table += Fmt(" (%d could not be formed here)", targets.not_formed);
	table += ".\n";
	printf("\n%s", table.c_str());
	if (config.out.empty())
		return true;
	std::ofstream out(config.out);
	out << table;
	if (!out) {
		fprintf(stderr, "cannot write %s\n", config.out.c_str());
		return false;
	}
	printf("\nWritten to %s\n", config.out.c_str());
	return true;
}

int Failures(const std::vector<Bench> &benches)
{
	int failures = 0;
	for (const Bench &b : benches)
		failures += b.r.failures;
	return failures;
}

} // namespace

int main(int argc, char *argv[])
{
	Config config;
	if (!ParseOptions(argc, argv, &config))
		return Usage(argv[0]);
	const std::vector<Impl> impls = ReadImplementations(FV_SDL_IMPLEMENTATIONS);
	if (impls.empty()) {
		fprintf(stderr, "no SDL 1.2 implementation listed in %s\n", FV_SDL_IMPLEMENTATIONS);
		return 2;
	}

	Sessions sessions, desktop_sessions;
	std::vector<Bench> benches, desktops;
	std::vector<Unmeasured> unmeasured;
	if (!BenchOnXvfb(config, impls, &sessions, &benches))
		return 2;
	BenchOnDesktops(config, impls, &desktop_sessions, &desktops, &unmeasured);
	if (!Report(config, benches, desktops, unmeasured))
		return 1;
	return Failures(benches) || Failures(desktops) || !unmeasured.empty() ? 1 : 0;
}
