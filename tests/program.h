// What the tests share: the program's texts and how to start it against the
// SDL implementation this run is for.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace texts {
const std::string kBanner = " --------------------------------------\n"
                            "|    NOTRE BONNE VIELLE CONSOLE        |\n"
                            " --------------------------------------\n\n";
const std::string kInitOk = " - Initialisation reussie.\n";
const std::string kSurfaceOk = " - Surface principale initialisee.\n";
const std::string kLoopStart = " - Debut de la boucle principale...\n";
const std::string kFullRun = kBanner + kInitOk + kSurfaceOk + kLoopStart;
const std::string kClosing = "Les erreurs marchent";
const std::string kF1 = "Erreur dans l'initialisation de la SDL : ";
const std::string kF2 = "Erreur dans la cr\xE9" "ation de la surface principale: ";
} // namespace texts

// The directory of the SDL implementation under test (empty: the system's
// libSDL), or a reason to skip when it is not installed.
inline bool SelectSdl(std::string *dir, std::string *why)
{
	const char *env = getenv("FV_SDL_DIR");
	*dir = env ? env : "";
	if (dir->empty())
		return true;
	if (access((*dir + "/libSDL-1.2.so.0").c_str(), R_OK) != 0) {
		*why = "sdl12-compat is not installed (no " + *dir + "/libSDL-1.2.so.0; Debian package libsdl1.2-compat)";
		return false;
	}
	return true;
}

#define FV_SELECT_SDL(dir)                              \
	do {                                                \
		std::string why_;                               \
		if (!SelectSdl(&(dir), &why_))                  \
			GTEST_SKIP() << why_;                       \
	} while (0)

// The program's options for this run: its path, the SDL implementation, and
// the given extra environment.
inline fv::ChildOptions ProgramOptions(const std::string &sdl_dir)
{
	fv::ChildOptions options;
	options.argv = {FV_PROGRAM};
	if (!sdl_dir.empty())
		options.setenv.push_back({"LD_LIBRARY_PATH", sdl_dir});
	else
		options.unsetenv.push_back("LD_LIBRARY_PATH");
	return options;
}

using fv::ReadFile;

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
