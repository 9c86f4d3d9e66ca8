// What the behaviour suites share: the program started in one of the
// harness's sessions (the table's row names it), against the SDL this run is
// for, and watched until it ends.
#pragma once

#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "frame_counter.h"
#include "program.h"

constexpr int kWait = 10000; // ms; only a bound on a hang, never a measurement

// Skips the case, with the session's reason, where it cannot do that.
#define FV_REQUIRE(what)                                  \
	do {                                                  \
		std::string cannot_ = session->Cannot(what);      \
		if (!cannot_.empty())                             \
			GTEST_SKIP() << cannot_;                      \
	} while (0)

// Row is a suite's table row: a struct whose `session` names the session
// (fv::SessionNames) and whose `name`, when not empty, says what else varies.
template <typename Row> class SessionTest : public ::testing::TestWithParam<Row> {
protected:
	void SetUp() override
	{
		FV_SELECT_SDL(sdl);
		// Anything the program leaves running is found among our children.
		prctl(PR_SET_CHILD_SUBREAPER, 1);
		std::string error;
		session = fv::MakeSession(this->GetParam().session, &error);
		if (!session)
			GTEST_SKIP() << error;
		if (!sdl.Compat() && !session->OffersX11())
			GTEST_SKIP() << "SDL 1.2.15 has X11 only, and " << session->Name() << " offers no X server";
		ASSERT_TRUE(session->Start(&error)) << error;
	}
	void TearDown() override
	{
		fv::Kill(&child);
		if (session)
			session->Stop();
	}

	// The program's options in the session, with SDL's own choice of driver.
	fv::ChildOptions Options()
	{
		fv::ChildOptions options = ProgramOptions(sdl);
		session->Environment(&options);
		options.unsetenv.push_back("SDL_VIDEODRIVER");
		return options;
	}
	// Options() with the variables named left out of the environment, but
	// for those the case sets.
	fv::ChildOptions OptionsWith(std::vector<std::string> unset,
	                             const std::vector<std::pair<std::string, std::string>> &set)
	{
		fv::ChildOptions options = Options();
		for (const auto &e : set) {
			unset.erase(std::remove(unset.begin(), unset.end(), e.first), unset.end());
			auto &u = options.unsetenv;
			u.erase(std::remove(u.begin(), u.end(), e.first), u.end());
		}
		options.unsetenv.insert(options.unsetenv.end(), unset.begin(), unset.end());
		options.setenv.insert(options.setenv.end(), set.begin(), set.end());
		return options;
	}
	// The probe counting frames (FrameCounter), and logging the program's
	// SDL calls to Log().
	void AddProbe(fv::ChildOptions *options)
	{
		Preload(options, FV_PROBE);
		options->setenv.push_back({"FV_PROBE_COUNTER", dir.path + "/frames"});
		options->setenv.push_back({"FV_PROBE_LOG", Log()});
	}
	std::string Log() const { return dir.path + "/calls.log"; }

	void Start(const fv::ChildOptions &options)
	{
		std::string error;
		ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
	}
	// Waits for the window, up and showing the fill colour.
	void WaitForWindow()
	{
		std::string why;
		ASSERT_TRUE(session->WaitForWindow(&child, texts::kFullRun, kWait, &why))
		    << why << "; stderr: " << child.err;
		if (!sdl.Compat()) {
			EXPECT_FALSE(session->WindowIsWayland()) << "SDL 1.2.15 has X11 only";
		}
	}
	void StartShowing(const fv::ChildOptions &options)
	{
		ASSERT_NO_FATAL_FAILURE(Start(options));
		ASSERT_NO_FATAL_FAILURE(WaitForWindow());
	}
	// StartShowing with the probe.
	void StartShowingWithProbe(fv::ChildOptions options)
	{
		AddProbe(&options);
		StartShowing(options);
	}
	// Waits, reading the program's output, until it has drawn that many frames.
	bool WaitFrames(uint64_t frames, int timeout_ms = kWait)
	{
		double deadline = fv::NowMs() + timeout_ms;
		while (counter.Frames() < frames && fv::NowMs() < deadline && !child.exited)
			fv::Pump(&child, 2);
		return counter.Frames() >= frames;
	}
	void TypeEscape(bool press)
	{
		std::string error;
		ASSERT_TRUE(session->TypeEscape(press, &error)) << error;
	}
	void PressEscape()
	{
		ASSERT_NO_FATAL_FAILURE(TypeEscape(true));
		ASSERT_NO_FATAL_FAILURE(TypeEscape(false));
	}
	// Waits for the exit and checks the outputs of a normal run.
	void ExpectNormalEnd()
	{
		ASSERT_TRUE(fv::WaitExit(&child, kWait)) << "the program did not end; stderr: " << child.err;
		EXPECT_EQ(fv::ExitCode(child), 0);
		EXPECT_EQ(child.out, texts::kFullRun);
		EXPECT_EQ(child.err, texts::kClosing);
	}
	void EscapeEndsNormally()
	{
		ASSERT_NO_FATAL_FAILURE(PressEscape());
		ExpectNormalEnd();
	}

	Sdl sdl;
	std::unique_ptr<fv::Session> session;
	TempDir dir;
	fv::FrameCounter counter{dir.path + "/frames"};
	fv::Child child;
};

// A row's test name: its session, then what else varies.
template <typename Row> std::string RowName(const ::testing::TestParamInfo<Row> &info)
{
	std::string name = info.param.name;
	return std::string(info.param.session) + (name.empty() ? "" : "_" + name);
}

// A table with nothing but sessions.
struct In {
	const char *session;
	const char *name = "";
};
