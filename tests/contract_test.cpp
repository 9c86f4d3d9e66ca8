// The program's SDL calls, frame by frame, seen by the preloaded probe on
// SDL's dummy video driver; and the video mode refused.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "expected.h"
#include "program.h"

namespace {

constexpr int kWait = 10000; // ms natively; only a bound on a hang

// The program's one video mode as the probe logs it, up to its result: a
// hardware surface, double-buffered.
const std::string kSetVideoMode = "SDL_SetVideoMode " + std::to_string(expected::kWidth) + " " +
                                  std::to_string(expected::kHeight) + " " + std::to_string(expected::kDepth) +
                                  " 0x40000001 -> ";

class SdlCalls : public ::testing::Test {
protected:
	void SetUp() override { log = dir.path + "/calls.log"; }
	void TearDown() override { fv::Kill(&child); }

	// Runs the program on the dummy driver with the probe and the given event
	// plan until it ends by itself.
	void Run(const std::string &plan, const std::string &fail_mode = "")
	{
		fv::ChildOptions options = ProgramOptions(sdl);
		// The dummy driver, which ProgramOptions would clear with the
		// program's own settings.
		auto &unset = options.unsetenv;
		unset.erase(std::remove(unset.begin(), unset.end(), "SDL_VIDEODRIVER"), unset.end());
		options.setenv.push_back({"SDL_VIDEODRIVER", "dummy"});
		Preload(&options, FV_PROBE);
		options.setenv.push_back({"FV_PROBE_LOG", log});
		options.setenv.push_back({"FV_PROBE_EVENTS", plan});
		if (!fail_mode.empty())
			options.setenv.push_back({"FV_PROBE_FAIL_MODE", fail_mode});
		options.unsetenv.push_back("DISPLAY");
		std::string error;
		ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
		ASSERT_TRUE(fv::WaitExit(&child, Bound(kWait))) << "the program did not end";
		calls = Lines(ReadFile(log));
	}

	// Splits the calls after the set-up into frames, each ending at its
	// SDL_Delay, and checks the shape of every frame. Returns the events each
	// frame drained, one entry per frame.
	std::vector<std::vector<std::string>> Frames(size_t first)
	{
		static const std::regex kEvent("SDL_PollEvent -> 1 type [0-9]+( sym [0-9]+)?");
		std::vector<std::vector<std::string>> frames;
		size_t i = first;
		while (i < calls.size() && calls[i] != "SDL_Quit") {
			std::vector<std::string> events;
			while (i < calls.size() && std::regex_match(calls[i], kEvent))
				events.push_back(calls[i++].substr(sizeof "SDL_PollEvent -> 1 " - 1));
			const std::vector<std::string> tail = {
				"SDL_PollEvent -> 0",
				"SDL_MapRGB screen " + std::to_string(expected::kRed) + " " + std::to_string(expected::kGreen) +
				        " " + std::to_string(expected::kBlue) + " -> 0x" + Hex(fill),
				"SDL_FillRect screen null 0x" + Hex(fill),
				"SDL_Flip screen",
				"SDL_Delay 10",
			};
			for (const auto &want : tail) {
				EXPECT_LT(i, calls.size()) << "frame " << frames.size() << " is cut short";
				if (i >= calls.size())
					return frames;
				EXPECT_EQ(calls[i], want) << "frame " << frames.size() << ", call " << i;
				if (calls[i] != want)
					return frames;
				++i;
			}
			frames.push_back(events);
		}
		// At exit: SDL_Quit as registered once the video mode was set, then
		// as registered after SDL_Init, which finds SDL shut down.
		EXPECT_EQ(std::vector<std::string>(calls.begin() + std::min(i, calls.size()), calls.end()),
		          std::vector<std::string>(2, "SDL_Quit"))
		    << "SDL_Quit must come last, and nothing else";
		return frames;
	}

	static std::string Hex(unsigned long v)
	{
		char s[16];
		snprintf(s, sizeof s, "%lx", v);
		return s;
	}

	const Sdl &sdl = TestedSdl();
	TempDir dir;
	std::string log;
	fv::Child child;
	std::vector<std::string> calls;
	unsigned long fill = expected::kFill565;
};

TEST_F(SdlCalls, StartsSdlThenDrawsEveryFrameTheSameWay)
{
	Run("5:quit");
	EXPECT_EQ(fv::ExitCode(child), 0);
	EXPECT_EQ(child.out, expected::kFullRun);
	EXPECT_EQ(child.err, expected::kClosing);
	ASSERT_GE(calls.size(), 2u);
	EXPECT_EQ(calls[0], "SDL_Init 0x20 -> 0");
	EXPECT_EQ(calls[1], kSetVideoMode + "surface");
	auto frames = Frames(2);
	ASSERT_EQ(frames.size(), 6u);
	EXPECT_EQ(frames[5], std::vector<std::string>{"type 12"});
}

// Events queued at once before one frame's first poll. Keys: 27 Escape,
// 97 'a', 32 space. Types: 1 focus, 2 key-down, 3 key-up, 4 motion,
// 5 button-down, 12 quit.
struct Burst {
	const char *name;
	const char *plan;
	size_t frames;                                 // drawn in all
	std::vector<std::vector<std::string>> drained; // by frame, where not empty
};

const Burst kBursts[] = {
	{"EscapeTwiceAmongOthers",
	 "2:up:27,down:97,active,down:27,motion,down:27,button",
	 3,
	 {{}, {}, {"type 3 sym 27", "type 2 sym 97", "type 1", "type 2 sym 27", "type 4", "type 2 sym 27", "type 5"}}},
	{"QuitThenEscape", "1:quit,down:27", 2, {{}, {"type 12", "type 2 sym 27"}}},
	{"NothingEndsButTheLastEscape",
	 "1:up:27,down:97,down:32,active,motion,button;3:up:27;4:down:27",
	 5,
	 {{}, {"type 3 sym 27", "type 2 sym 97", "type 2 sym 32", "type 1", "type 4", "type 5"}, {},
	  {"type 3 sym 27"}, {"type 2 sym 27"}}},
	{"EscapeBeforeTheFirstFrame", "0:down:27", 1, {{"type 2 sym 27"}}},
};

class QueuedEvents : public SdlCalls, public ::testing::WithParamInterface<Burst> {};

TEST_P(QueuedEvents, IsDrainedInOnePassThenOneMoreFrameIsDrawn)
{
	Run(GetParam().plan);
	EXPECT_EQ(fv::ExitCode(child), 0);
	EXPECT_EQ(child.err, expected::kClosing);
	auto frames = Frames(2);
	ASSERT_EQ(frames.size(), GetParam().frames);
	// SDL may add events of its own (focus on start-up): check ours, in order.
	for (size_t f = 0; f < frames.size(); ++f) {
		std::vector<std::string> ours;
		for (const auto &e : frames[f])
			if (f >= GetParam().drained.size() || e != "type 1" ||
			    std::find(GetParam().drained[f].begin(), GetParam().drained[f].end(), e) !=
			            GetParam().drained[f].end())
				ours.push_back(e);
		std::vector<std::string> want =
		        f < GetParam().drained.size() ? GetParam().drained[f] : std::vector<std::string>{};
		EXPECT_EQ(ours, want) << "frame " << f;
	}
}

INSTANTIATE_TEST_SUITE_P(EventPlan, QueuedEvents, ::testing::ValuesIn(kBursts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SdlCalls, RefusedVideoModeIsReportedAndSdlStillShutsDown)
{
	Run("", "mode refuse par le test");
	ExpectStartFailure(child, Failed::kVideoMode, "mode refuse par le test");
	const std::vector<std::string> want = {
		"SDL_Init 0x20 -> 0",
		kSetVideoMode + "failed",
		"SDL_GetError",
		"SDL_Quit",
		"SDL_Quit",
	};
	EXPECT_EQ(calls, want);
}

// The program's dynamic SDL imports: each call its frame loop and its errors
// need, and beyond them only SDL's set-up and queries, which change nothing
// on the screen, and the close request a quit signal queues: no blocking
// wait for events, no timer or thread, no GL, no other drawing.
TEST(Imports, EveryCallTheProgramMakesAndOnlyHarmlessOthers)
{
	FILE *nm = popen("nm -D --undefined-only " FV_PROGRAM, "r");
	ASSERT_NE(nm, nullptr);
	std::set<std::string> sdl;
	char line[512];
	while (fgets(line, sizeof line, nm)) {
		std::string name = Lines(line)[0];
		name = name.substr(name.find_last_of(' ') + 1);
		if (name.compare(0, 4, "SDL_") == 0)
			sdl.insert(name);
	}
	ASSERT_EQ(pclose(nm), 0) << "nm failed (binutils missing?)";
	const std::set<std::string> needed = {
		"SDL_Init", "SDL_SetVideoMode", "SDL_GetError", "SDL_PollEvent", "SDL_MapRGB",
		"SDL_FillRect", "SDL_Flip", "SDL_Delay", "SDL_Quit",
	};
	const std::set<std::string> harmless = {
		"SDL_InitSubSystem", "SDL_QuitSubSystem", "SDL_WasInit", "SDL_VideoDriverName", "SDL_GetVideoInfo",
		"SDL_Linked_Version", "SDL_getenv", "SDL_putenv", "SDL_ClearError", "SDL_PushEvent",
	};
	for (const std::string &call : needed)
		EXPECT_EQ(sdl.count(call), 1u) << call << " is not imported";
	for (const std::string &call : sdl)
		EXPECT_TRUE(needed.count(call) || harmless.count(call)) << call << " is imported";
}

} // namespace
