// Measures fenetre-verte from outside on a private Xvfb, on each SDL 1.2
// implementation found at configure time, beside a bare SDL loop built from
// reference-loop.cpp: start-up, quit latency, steady-state frame rate and CPU,
// memory, threads and libraries loaded, a soak, and how long an event flood
// takes to drain (runs.cpp); then the program's steady state on a headless
// sway for each implementation that has Wayland. Prints Markdown tables of the
// figures and one of the targets (report.cpp), and writes them to the given
// file.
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
	        "usage: %s [--runs N] [--soak SECONDS] [--steady SECONDS] [--out FILE] [--wayland-env NAME=VALUE]...\n",
	        argv0);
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
		else if (a == "--wayland-env" && strchr(argv[i + 1], '=')) {
			std::string e = argv[++i];
			config.wayland_env.push_back({e.substr(0, e.find('=')), e.substr(e.find('=') + 1)});
		}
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

	// A session for each implementation, so that no implementation inherits
	// another's server state; the program and its bare loop share it.
	std::vector<std::unique_ptr<fv::Session>> sessions;
	for (size_t i = 0; i < impls.size(); ++i) {
		std::string error;
		sessions.push_back(fv::MakeSession("Xvfb", &error));
		if (!sessions.back() || !sessions.back()->Start(&error)) {
			fprintf(stderr, "cannot start an Xvfb: %s\n", error.c_str());
			return 2;
		}
	}
	// Each implementation's program, then its bare loop.
	std::vector<Bench> benches;
	for (size_t i = 0; i < impls.size(); ++i)
		for (bool reference : {false, true}) {
			benches.push_back({config, {&impls[i], reference}, sessions[i].get(), {}, false, {}});
			printf("%s on Xvfb\n", benches.back().subject.Name().c_str());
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
	for (auto &session : sessions)
		session->Stop();

	// Then the program on Wayland, with no X server left running.
	std::vector<Bench> wayland;
	std::vector<std::string> wayland_errors;
	std::vector<std::unique_ptr<fv::Session>> compositors;
	for (size_t i = 0; i < impls.size(); ++i) {
		if (impls[i].kind == "sdl")
			continue; // SDL 1.2.15 has X11 only
		std::string error;
		std::unique_ptr<fv::Session> sway = fv::MakeSession("Sway", &error);
		if (!sway || !sway->Start(&error)) {
			fprintf(stderr, "%s on Wayland: %s\n", impls[i].description.c_str(), error.c_str());
			wayland_errors.push_back(impls[i].description + ": " + error);
			continue;
		}
		compositors.push_back(std::move(sway));
		wayland.push_back({config, {&impls[i], false}, compositors.back().get(), config.wayland_env, true, {}});
		printf("%s on sway\n", impls[i].description.c_str());
	}
	fflush(stdout);
	for (int i = 0; i < config.runs; ++i)
		for (size_t k = 0; k < wayland.size(); ++k)
			SteadyRun(&wayland[i % 2 ? wayland.size() - 1 - k : k], i);
	for (auto &session : compositors)
		session->Stop();

	Targets targets = TargetsTable(benches);
	WaylandTargets(&targets, wayland, wayland_errors);
	std::string table = FiguresTable(config, benches) + "\n" + WaylandTable(config, wayland, wayland_errors) +
	                    "\nTargets:\n\n" + targets.t + "\n" +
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
	for (const Bench &b : wayland)
		failures += b.r.failures;
	return failures || !wayland_errors.empty() ? 1 : 0;
}
