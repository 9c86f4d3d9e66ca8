// What the tests share: what the program must show (expected.h) and how to
// start it against the SDL implementation this run is for.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "settings.h"
#include "harness.h"

// An SDL 1.2 implementation to run the program against: sdl or sdl12-compat,
// the directory to load it from (empty: the system's libSDL), the file that
// is then loaded, and what it is, found at configure time ("sdl12-compat
// 1.2.78 on sdl2-compat 2.32.74 on SDL3 3.4.18").
struct Sdl {
	std::string kind, dir, library, description;
	bool Compat() const { return kind == "sdl12-compat"; }
	// The stack ends in SDL3.
	bool Sdl3() const { return description.find(" on SDL3 ") != std::string::npos; }
	fv::Stack Stack() const { return !Compat() ? fv::Stack::kSdl12 : Sdl3() ? fv::Stack::kSdl3 : fv::Stack::kSdl2; }
	// sdl12-compat's own 1.2.N, or 0.
	int CompatRelease() const
	{
		const std::string prefix = "sdl12-compat 1.2.";
		return description.rfind(prefix, 0) == 0 ? atoi(description.c_str() + prefix.size()) : 0;
	}
};

// The one an end-to-end test executable runs against: each is built once for
// each implementation found at configure time, with it in tested_sdl.cpp.
const Sdl &TestedSdl();

// The command a test build may run the program under: the emulator of a
// program built for another processor (tests/arm/), or none; and how many
// times longer the program takes under it (FV_TIME_FACTOR, set beside it).
#ifndef FV_RUNNER
#define FV_RUNNER ""
#endif
#ifndef FV_TIME_FACTOR
#define FV_TIME_FACTOR 1
#endif
// The Debian architecture the program is built for where it is not this
// machine's (arm64, armhf), else empty: a console guest of that processor
// runs it itself, without the runner (fv::RunsProgramOf).
#ifndef FV_PROGRAM_ARCH
#define FV_PROGRAM_ARCH ""
#endif

// Under a runner the process a test sees is the runner's: its threads and
// memory are not the program's own, and are not checked.
constexpr bool kUnderRunner = *FV_RUNNER != '\0';

// A bound on a hang, given in milliseconds for the program run natively, for
// the program of this run. Every wait on the program goes through it.
constexpr int Bound(int ms)
{
	return ms * FV_TIME_FACTOR;
}

// The program's options for this run: its path, after FV_RUNNER, and the SDL
// implementation. Without the settings the program makes: a value of the
// machine's user would win over the program's, and change what is tested.
inline fv::ChildOptions ProgramOptions(const Sdl &sdl)
{
	fv::ChildOptions options;
	options.argv = {FV_PROGRAM};
	options.unsetenv = expected::SettingNames();
	if (kUnderRunner)
		options.argv.insert(options.argv.begin(), FV_RUNNER);
	if (!sdl.dir.empty())
		options.setenv.push_back({"LD_LIBRARY_PATH", sdl.dir});
	else
		options.unsetenv.push_back("LD_LIBRARY_PATH");
	return options;
}

// Preloads the library into the program of ProgramOptions. Under a runner
// qemu sets it for the program alone (-E): from the environment, the host's
// loader would also try it on qemu, and say so on stderr. Where the session
// took the runner out (a guest of the program's processor runs it), the
// environment has it.
inline void Preload(fv::ChildOptions *options, const std::string &library)
{
	auto runner = std::find(options->argv.begin(), options->argv.end(), std::string(FV_RUNNER));
	if (kUnderRunner && runner != options->argv.end())
		options->argv.insert(runner + 1, {"-E", "LD_PRELOAD=" + library});
	else
		options->setenv.push_back({"LD_PRELOAD", library});
}

using fv::ReadFile;

// Processes whose parent is this one, each as "PID STATE NAME". In a test
// that is a subreaper, anything the program left running is found here once
// the program is gone.
inline std::vector<std::string> OurChildren()
{
	std::vector<std::string> found;
	for (const auto &[pid, stat] : fv::AllProcesses())
		if (stat.ppid == getpid()) {
			std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
			found.push_back(std::to_string(pid) + " " + stat.state + " " + name.substr(0, name.find('\n')));
		}
	return found;
}

// After the program's display or compositor went away under it: it ended by
// itself with status 1, the full console text and exactly one of the given
// standard errors, and left nothing running. Kills it first if it is still
// there.
inline void ExpectEndedOnLoss(fv::Child *child, const std::vector<std::string> &errs, const char *lost)
{
	// Bounds a hang only: the program ends at its next request.
	bool ended = fv::WaitExit(child, Bound(5000));
	fv::Kill(child);
	ASSERT_TRUE(ended) << "the program outlived its " << lost << "; stderr: " << child->err;
	ASSERT_TRUE(WIFEXITED(child->wait_status)) << "ended by signal " << WTERMSIG(child->wait_status);
	EXPECT_EQ(fv::ExitCode(*child), 1);
	EXPECT_EQ(child->out, expected::kFullRun);
	EXPECT_NE(std::find(errs.begin(), errs.end(), child->err), errs.end()) << "stderr: " << child->err;
	EXPECT_EQ(OurChildren(), std::vector<std::string>{});
}

// The step of the program's start-up that failed: SDL's video start-up, or
// the video mode.
enum class Failed { kInit, kVideoMode };

// A failure at start-up: the console text up to that step, its line on
// stderr with SDL's reason (the one given, or any of one line), no closing
// line, status 1.
inline void ExpectStartFailure(const fv::Child &child, Failed step, const std::string &reason = "")
{
	const bool init = step == Failed::kInit;
	const std::string &line = init ? expected::kInitFailed : expected::kVideoModeFailed;
	EXPECT_EQ(fv::ExitCode(child), 1);
	EXPECT_EQ(child.out, init ? expected::kBanner : expected::kBanner + expected::kInitOk);
	if (!reason.empty()) {
		EXPECT_EQ(child.err, line + reason + "\n");
		return;
	}
	ASSERT_GT(child.err.size(), line.size() + 1) << child.err;
	EXPECT_EQ(child.err.substr(0, line.size()), line) << child.err;
	EXPECT_EQ(child.err.find('\n'), child.err.size() - 1) << "one line only: " << child.err;
	EXPECT_EQ(child.err.find(expected::kClosing), std::string::npos) << child.err;
}

inline std::vector<std::string> Lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// A fresh directory that is removed, with what is in it, at the end.
struct TempDir {
	std::string path;
	TempDir()
	{
		char name[] = "/tmp/fenetre-verte-test-XXXXXX";
		path = mkdtemp(name) ? name : "";
	}
	~TempDir()
	{
		if (!path.empty())
			std::filesystem::remove_all(path);
	}
};
