// The SDL settings the program makes on Linux (settings.def), for the checks
// and the bench.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace expected {

struct Setting {
	const char *name, *value, *when, *why;
};

#define FV_SETTING(name, value, when, why) {#name, value, when, why},
inline constexpr Setting kSettings[] = {
#include "settings.def"
};
#undef FV_SETTING

// Their names, each once: a run without them in its environment gets the
// program's own.
inline std::vector<std::string> SettingNames()
{
	std::vector<std::string> names;
	for (const Setting &setting : kSettings)
		if (std::find(names.begin(), names.end(), setting.name) == names.end())
			names.push_back(setting.name);
	return names;
}

} // namespace expected
