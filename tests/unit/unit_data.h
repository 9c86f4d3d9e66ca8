// The stored inputs of the unit tests, in tests/unit/data/.
#pragma once

#include <string>

namespace fv {

inline std::string UnitData(const std::string &file)
{
	return std::string(FV_UNIT_DATA) + "/" + file;
}

// A case's name from its file's: "title-bar-kwin-breeze.png" after the
// prefix "title-bar-" is kwin_breeze.
inline std::string CaseNameOf(const std::string &file, const std::string &prefix)
{
	std::string name = file.substr(prefix.size(), file.rfind('.') - prefix.size());
	for (char &c : name)
		c = c == '-' ? '_' : c;
	return name;
}

} // namespace fv
