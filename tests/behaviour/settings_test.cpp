// The settings the program makes, as expected/settings.def lists them: as the
// program asks for its video mode, the SDL_ variables of its environment and
// LP_NUM_THREADS are the ones it was given and, with the list's values, the
// ones the list says it makes there.
#include <map>

#include "session_test.h"

namespace {

const std::vector<std::string> kNoCompositorToName = {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};

// Each made setting is NAME, or NAME=VALUE where the list has NAME with
// several values: those made on every stack, and those made on one alone
// (SDL_LOGGING aside, made wherever SDL3 is below).
struct Made {
	std::vector<std::string> all = {}, sdl12 = {}, sdl2 = {}, sdl3 = {};
};

struct Case : SessionRow {
	std::vector<std::string> unsetenv;
	std::vector<std::pair<std::string, std::string>> setenv;
	Made made;
};

// Through Xvfb at 16 bits: the setting made everywhere, and after SDL_Init
// the renderer the program picks, with what comes with it.
const std::vector<std::string> kThroughX = {"SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "SDL_RENDER_DRIVER=software",
                                            "SDL_FRAMEBUFFER_ACCELERATION", "SDL_OPENGL_LIBRARY"};

const Case kCases[] = {
	{{fv::kXvfb, "NoCompositorToName"}, kNoCompositorToName, {},
	 {.all = kThroughX, .sdl12 = {"SDL_VIDEODRIVER=x11"}, .sdl2 = {"SDL_VIDEODRIVER=x11,kmsdrm"},
	  .sdl3 = {"SDL_VIDEO_DRIVER=x11,kmsdrm"}}},
	{{fv::kXvfb, "ARuntimeDirectory"}, {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}, {{"XDG_RUNTIME_DIR", "/nonexistent"}},
	 {.all = kThroughX, .sdl12 = {"SDL_VIDEODRIVER=x11"}, .sdl2 = {"SDL_VIDEODRIVER=x11,wayland,kmsdrm"},
	  .sdl3 = {"SDL_VIDEO_DRIVER=x11,wayland,kmsdrm"}}},
	// SDL3's own setting, which the others do not read.
	{{fv::kXvfb, "UsersDriver"}, kNoCompositorToName, {{"SDL_VIDEO_DRIVER", "x11"}},
	 {.all = kThroughX, .sdl12 = {"SDL_VIDEODRIVER=x11"}, .sdl2 = {"SDL_VIDEODRIVER=x11,kmsdrm"}}},
	{{fv::kXvfb, "UsersRenderer"}, kNoCompositorToName, {{"SDL_RENDER_DRIVER", "software"}},
	 {.all = {"SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "SDL_FRAMEBUFFER_ACCELERATION"}, .sdl12 = {"SDL_VIDEODRIVER=x11"},
	  .sdl2 = {"SDL_VIDEODRIVER=x11,kmsdrm"}, .sdl3 = {"SDL_VIDEO_DRIVER=x11,kmsdrm"}}},
	// No DISPLAY: SDL3 is left to its own default.
	{{fv::kSway}, {}, {},
	 {.all = {"SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "LP_NUM_THREADS"},
	  .sdl2 = {"SDL_VIDEODRIVER=x11,wayland,kmsdrm", "SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR"}}},
	// GNOME at scale 2 with its XWayland: SDL2 is sent to Wayland, SDL3 left
	// there. The harness finds no X window there at half its size, as SDL
	// 1.2.15 shows it.
	{{fv::kMutterXwaylandScale2, "", fv::kReadPixels | fv::kTypeEscape}, {}, {},
	 {.all = {"SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "LP_NUM_THREADS"},
	  .sdl2 = {"SDL_VIDEODRIVER=wayland,x11", "SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR"}}},
};

// What the probe reports of the environment.
bool Reported(const std::string &name)
{
	return name.rfind("SDL_", 0) == 0 || name == "LP_NUM_THREADS";
}

// The variables the probe reports that a child started with these options
// has from the start.
std::map<std::string, std::string> Given(const fv::ChildOptions &options)
{
	auto unset = [&](const std::string &name) {
		return std::find(options.unsetenv.begin(), options.unsetenv.end(), name) != options.unsetenv.end();
	};
	std::map<std::string, std::string> given;
	for (char **entry = environ; *entry; ++entry) {
		std::string e = *entry, name = e.substr(0, e.find('='));
		if (Reported(name) && !unset(name))
			given[name] = e.substr(name.size() + 1);
	}
	for (const auto &[name, value] : options.setenv)
		if (Reported(name) && !unset(name))
			given[name] = value;
	return given;
}

using SettingsMade = SessionTest<Case>;

TEST_P(SettingsMade, AreTheListedOnesWithTheirValues)
{
	const Case &c = GetParam();
	fv::ChildOptions options = OptionsWith(c.unsetenv, c.setenv);
	options.setenv.push_back({"FV_PROBE_ENV", dir.path + "/env"});
	std::map<std::string, std::string> want = Given(options);
	std::vector<std::string> made = c.made.all;
	const std::vector<std::string> &own = sdl.Stack() == fv::Stack::kSdl12  ? c.made.sdl12
	                                      : sdl.Stack() == fv::Stack::kSdl2 ? c.made.sdl2
	                                                                        : c.made.sdl3;
	made.insert(made.end(), own.begin(), own.end());
	// Made before SDL_Init wherever SDL3 is below.
	if (sdl.Sdl3())
		made.push_back("SDL_LOGGING");
	for (const std::string &setting : made) {
		std::string name = setting.substr(0, setting.find('='));
		std::string value = setting.size() > name.size() ? setting.substr(name.size() + 1) : "";
		auto is = [&](const expected::Setting &s) { return name == s.name && (value.empty() || value == s.value); };
		auto listed = std::find_if(std::begin(expected::kSettings), std::end(expected::kSettings), is);
		ASSERT_NE(listed, std::end(expected::kSettings)) << setting << " is not in expected/settings.def";
		ASSERT_EQ(std::count_if(std::begin(expected::kSettings), std::end(expected::kSettings), is), 1)
		    << name << " has several values in expected/settings.def: the row names one";
		want[name] = listed->value;
	}
	ASSERT_NO_FATAL_FAILURE(StartShowingWithProbe(options));
	std::map<std::string, std::string> got;
	for (const std::string &line : Lines(ReadFile(dir.path + "/env")))
		got[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
	EXPECT_EQ(got, want);
	EscapeEndsNormally();
}

FV_INSTANTIATE_ROWS(SessionAndEnvironment, SettingsMade, kCases, 0);

} // namespace
