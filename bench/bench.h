// What the benchmark's runs and its report share: the implementations it
// runs on, the subjects it runs, and what it gathers of each.
#pragma once

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace bench {

struct Config {
	int runs = 10;
	int desktop_runs = 3; // steady runs of each desktop row
	int soak_s = 60;
	int steady_s = 10;
	int flood_pairs = 5000;
	std::string out;
	// Given to the program on the desktops only, over SDL's defaults.
	std::vector<std::pair<std::string, std::string>> wayland_env;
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

struct Results {
	std::vector<double> startup, quit, fps, cpu_pct, cpu_us, user_pct, sys_pct, user_us, sys_us, server_pct;
	std::vector<double> peak_rss_kb;
	int threads = 0;                // the most seen in one steady state
	std::set<std::string> gl;       // GL libraries seen mapped in any run
	std::set<std::string> backends; // "Wayland" or "X11", the window's in each run
	// The program only.
	std::vector<double> drain, long_frame, frames_to_exit;
	long soak_rss_start = 0, soak_rss_end = 0, soak_rss_max = 0;
	double soak_cpu_start = NAN, soak_cpu_end = NAN;
	int soak_s = 0;
	int failures = 0;
};

// A subject in the session where its window shows, and what its runs
// gathered: on its implementation's X server, or (the program only, steady
// state only) on a desktop of its own: sway, mutter or KWin.
struct Bench {
	const Config &config;
	Subject subject;
	fv::Session *session;
	// Given to the subject over SDL's defaults.
	std::vector<std::pair<std::string, std::string>> env;
	// Where the session reads the window back at a slow pace (the desktops),
	// the start-up ends at the first frame flipped, and the window is then
	// checked to show green.
	bool startup_at_first_flip;
	Results r;
};

// A desktop row that could not be measured: who is "STACK, on SESSION", or
// the session alone when it could not even be made.
struct Unmeasured {
	std::string who, why;
};

} // namespace bench
