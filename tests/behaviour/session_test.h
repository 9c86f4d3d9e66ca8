// What the behaviour suites share: the program started in one of the
// harness's sessions (the table's row names it), against the SDL this test
// executable is for, and watched until it ends.
#pragma once

#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <iostream>
#include <iterator>
#include <memory>
#include <type_traits>

#include "frame_counter.h"
#include "program.h"
#include "skip.h"
// After GoogleTest's headers, which X11's macros (None...) would break.
#include "evidence.h"

// How long the program may take for a step of its own (its lines, its end),
// in ms natively, through Bound(); only a bound on a hang, never a measurement.
constexpr int kWait = 10000;

// A row of a suite's table: the session the case runs in, what it needs the
// session to do to the program's window (fv::Can bits), and, when not empty,
// what else varies. A suite's own row adds its fields to these.
struct SessionRow {
	fv::SessionName session;
	const char *name = "";
	fv::Cans needs = 0;
	// Run under a runner too (an ARM build's tests, tests/arm/), where the
	// emulated program makes each case far longer: set with Emulated().
	bool emulated = false;
};

// A row of a table marked to run under a runner too.
template <typename Row> Row Emulated(Row row)
{
	row.emulated = true;
	return row;
}

// The rows of a table that can run against the SDL under test, each needing
// also what the whole suite needs: those whose session this harness has,
// where the program shows a window, and which can do what the row needs, of
// a session that runs a program of its architecture; under a runner, only
// those marked Emulated.
template <typename Rows> auto Runnable(const Rows &table, fv::Cans suite_needs)
{
	using Row = std::decay_t<decltype(*std::begin(table))>;
	std::vector<Row> rows;
	for (const Row &row : table)
		if (fv::Runs(row.session, TestedSdl().Stack(), row.needs | suite_needs) && (row.emulated || !kUnderRunner) &&
		    fv::RunsProgramOf(row.session, FV_PROGRAM_ARCH))
			rows.push_back(row);
	return rows;
}

// A row's test name: its session, then what else varies.
template <typename Row> std::string RowName(const ::testing::TestParamInfo<Row> &info)
{
	std::string name = info.param.name;
	return std::string(fv::NameOf(info.param.session)) + (name.empty() ? "" : "_" + name);
}

// Checks that each row of a table runs on some SDL stack, as the session
// table has it whatever this build has: a row that runs on none is no test
// anywhere.
template <typename Rows> void ExpectEachRowRunsSomewhere(const Rows &table, fv::Cans suite_needs)
{
	for (const auto &row : table) {
		std::string name = row.name;
		EXPECT_TRUE(fv::OffersOnAnyStack(row.session, row.needs | suite_needs)) << "the row " << fv::NameOf(row.session) << (name.empty() ? "" : "_" + name)
		                       << " needs what its session cannot do (fv::Can 0x" << std::hex
		                       << (row.needs | suite_needs) << std::dec
		                       << ") to the program's window on any SDL stack: mend the row or remove it";
	}
}

// Instantiates the suite on the rows of the table that can run here, each
// needing what the suite needs besides its own (fv::Can bits, 0 for none).
// With none, as for SDL 1.2.15 where every row is a Wayland one, the suite
// has no case. Beside, suiteRows.EachRunsOnAnSdlStack checks the table.
#define FV_INSTANTIATE_ROWS(prefix, suite, table, suite_needs)                                        \
	INSTANTIATE_TEST_SUITE_P(prefix, suite, ::testing::ValuesIn(Runnable(table, suite_needs)),        \
	                         RowName<suite::ParamType>);                                              \
	GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite);                                             \
	TEST(suite##Rows, EachRunsOnAnSdlStack)                                                           \
	{                                                                                                 \
		ExpectEachRowRunsSomewhere(table, suite_needs);                                               \
	}

// Checks a capture: a 320x240 rectangle of the fill colour and no more of it,
// one colour throughout; on X, the window itself, and at 16 bits every pixel
// RGB565 0x3BC2.
inline void ExpectShowing(const fv::Session &session, const fv::Image &image)
{
	int x, y, w, h;
	ASSERT_TRUE(fv::FindFill(image, &x, &y, &w, &h)) << fv::DescribeFill(image);
	EXPECT_EQ(w, expected::kWidth);
	EXPECT_EQ(h, expected::kHeight);
	unsigned long first = image.pixels[static_cast<size_t>(y) * image.width + x];
	if (session.WindowIsWayland())
		return;
	// On X the capture is the window: all of it, one pixel value.
	EXPECT_EQ(image.width * image.height, expected::kWidth * expected::kHeight);
	EXPECT_TRUE(fv::Uniform(image, first));
	if (image.depth == 16) {
		EXPECT_EQ(first, expected::kFill565);
	}
}

// Row is a suite's table row, a SessionRow with the suite's own fields.
template <typename Row> class SessionTest : public ::testing::TestWithParam<Row> {
	static_assert(std::is_base_of_v<SessionRow, Row>, "a suite's row is a SessionRow");

protected:
	void SetUp() override
	{
		const Row &row = this->GetParam();
		ASSERT_TRUE(fv::Runs(row.session, sdl.Stack(), row.needs) && fv::RunsProgramOf(row.session, FV_PROGRAM_ARCH))
		    << fv::NameOf(row.session) << " cannot run this row on " << sdl.description
		    << ": instantiate the suite with FV_INSTANTIATE_ROWS";
		// Anything the program leaves running is found among our children.
		prctl(PR_SET_CHILD_SUBREAPER, 1);
		std::string error;
		// Only the run can tell whether what the session runs is installed:
		// its compositors are among make test's own packages.
		session = fv::MakeSession(row.session, &error);
		if (!session)
			FV_SKIP_OR_FAIL("", error);
		ASSERT_TRUE(session->Start(&error)) << error;
	}
	void TearDown() override
	{
		if (::testing::Test::HasFailure())
			KeepEvidence();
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
	// The room the session table gives the program's window in this row's
	// session, from the program's start.
	int WindowMs() const { return Bound(fv::KindOf(this->GetParam().session).window_ms); }
	// Waits for the window, up and showing the fill colour, and of the kind
	// (X or Wayland) the session's table says this SDL makes there, which
	// decides what the session can do to it.
	void WaitForWindow()
	{
		std::string why;
		ASSERT_TRUE(session->WaitForWindow(&child, WindowMs(), &why)) << why << "; stderr: " << child.err;
		const bool wayland = fv::WindowIn(this->GetParam().session, sdl.Stack()) == fv::WindowKind::kWayland;
		ASSERT_EQ(session->WindowIsWayland(), wayland)
		    << sdl.description << " was to make " << (wayland ? "a Wayland" : "an X") << " window in "
		    << session->Name();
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
	bool WaitFrames(uint64_t frames, int timeout_ms = Bound(kWait))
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
		ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait))) << "the program did not end; stderr: " << child.err;
		EXPECT_EQ(fv::ExitCode(child), 0);
		EXPECT_EQ(child.out, expected::kFullRun);
		EXPECT_EQ(OwnStderr(), expected::kClosing);
	}
	// The program's own stderr: without what the session's libraries write
	// there on their own, as the table has it.
	std::string OwnStderr() const { return fv::ProgramStderr(this->GetParam().session, child.err); }
	// Captures the window and checks it shows the fill colour (ExpectShowing).
	void CaptureShowing(fv::Image *image)
	{
		std::string error;
		ASSERT_TRUE(session->Capture(image, &error)) << error;
		checked = *image;
		ASSERT_NO_FATAL_FAILURE(ExpectShowing(*session, *image));
	}
	// SDL's software path: no GL library; and, in the program's own
	// process, its threads and peak memory within their bounds.
	void ExpectSoftwarePath()
	{
		for (const std::string &name : fv::GlLibraries(child.pid))
			ADD_FAILURE() << name << " is mapped";
		if (kUnderRunner)
			return;
		EXPECT_LE(fv::Threads(child.pid), expected::kThreads);
		EXPECT_LE(fv::PeakRssKb(child.pid), expected::kPeakRssMb * 1000 * 1000 / 1024)
		    << "KiB at peak, over " << expected::kPeakRssMb << " MB";
	}
	void EscapeEndsNormally()
	{
		ASSERT_NO_FATAL_FAILURE(PressEscape());
		ExpectNormalEnd();
	}

	// A failed case's evidence, beside CTest's log under the name CTest
	// gives the case: this executable's SDL, then the case's own name.
	void KeepEvidence()
	{
		if (child.pid > 0 && !child.exited)
			fv::Pump(&child, 100);
		std::error_code failed;
		std::string exe = std::filesystem::read_symlink("/proc/self/exe", failed).filename().string();
		const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = exe.substr(exe.find('.') + 1) + "." + info->test_suite_name() + "." + info->name();
		std::cout << "[ EVIDENCE ] " << fv::KeepEvidence(fv::EvidenceDir(name), session.get(), &checked, &child)
		          << std::endl;
	}

	const Sdl &sdl = TestedSdl();
	std::unique_ptr<fv::Session> session;
	TempDir dir;
	fv::FrameCounter counter{dir.path + "/frames"};
	fv::Child child;
	fv::Image checked; // the last capture a check read
};
