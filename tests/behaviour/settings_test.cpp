// The settings the program makes, as expected/settings.def lists them: as the
// program asks for its video mode, the SDL_ variables of its environment are
// the ones it was given and, with the list's values, the ones the list says
// it makes there.
#include <map>

#include "session_test.h"

namespace {

const std::vector<std::string> kNoCompositorToName = {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};

struct Case : SessionRow {
	std::vector<std::string> unsetenv;
	std::vector<std::pair<std::string, std::string>> setenv;
	std::vector<std::string> made;
	bool libdecor_on_sdl2; // SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR too, where the stack ends in SDL2
};

const Case kCases[] = {
	{{fv::kXvfb, "NoCompositorToName"}, kNoCompositorToName, {},
	 {"SDL_VIDEO_DRIVER", "SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION",
	  "SDL_OPENGL_LIBRARY"},
	 false},
	{{fv::kXvfb, "ARuntimeDirectory"}, {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}, {{"XDG_RUNTIME_DIR", "/nonexistent"}},
	 {"SDL_VIDEO_DRIVER", "SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION",
	  "SDL_OPENGL_LIBRARY"},
	 false},
	{{fv::kXvfb, "UsersDriver"}, kNoCompositorToName, {{"SDL_VIDEO_DRIVER", "x11"}},
	 {"SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION", "SDL_OPENGL_LIBRARY"},
	 false},
	{{fv::kXvfb, "UsersRenderer"}, kNoCompositorToName, {{"SDL_RENDER_DRIVER", "software"}},
	 {"SDL_VIDEO_DRIVER", "SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "SDL_FRAMEBUFFER_ACCELERATION"}, false},
	{{fv::kSway}, {}, {}, {"SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY"}, true},
};

// The SDL_ variables a child started with these options has from the start.
std::map<std::string, std::string> Given(const fv::ChildOptions &options)
{
	auto unset = [&](const std::string &name) {
		return std::find(options.unsetenv.begin(), options.unsetenv.end(), name) != options.unsetenv.end();
	};
	std::map<std::string, std::string> given;
	for (char **entry = environ; *entry; ++entry) {
		std::string e = *entry, name = e.substr(0, e.find('='));
		if (name.rfind("SDL_", 0) == 0 && !unset(name))
			given[name] = e.substr(name.size() + 1);
	}
	for (const auto &[name, value] : options.setenv)
		if (name.rfind("SDL_", 0) == 0 && !unset(name))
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
	std::vector<std::string> made = c.made;
	if (c.libdecor_on_sdl2 && sdl.Compat() && !sdl.Sdl3())
		made.push_back("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR");
	for (const std::string &name : made) {
		auto listed = std::find_if(std::begin(expected::kSettings), std::end(expected::kSettings),
		                           [&](const expected::Setting &s) { return name == s.name; });
		ASSERT_NE(listed, std::end(expected::kSettings)) << name << " is not in expected/settings.def";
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
