// Runs the Windows build under Wine: a private prefix and home in the build
// tree, and the program on a pseudo-terminal, which Wine 8 gives it as its
// console; later Wine opens a console window, read through the console API.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fv {

using Env = std::vector<std::pair<std::string, std::string>>;

// Why the Windows build with one SDL 1.2 for Windows, or the program on it
// under Wine, cannot be tested here: first the reason make windows-for-test
// noted when the release lacks something, or it could not install or fetch
// it, or sdl12-compat's release is not at hand (for the whole build, then for
// this SDL's part, skip.h's NotedUnavailable); then which of the files (paths
// in the build tree) is missing, or of Wine's programs.
struct Unavailable {
	std::string reason; // empty when it can be tested
	bool noted = false; // make windows-for-test noted the reason
	// Otherwise the Debian package that is missing, "" for the build itself,
	// which make test makes everywhere (FV_SKIP_OR_FAIL).
	std::string package;
};
Unavailable WindowsBuildUnavailable(const std::string &part, const std::vector<std::string> &files);
Unavailable WineUnavailable(const std::string &part, const std::vector<std::string> &files);

// Environment for every Wine command: the prefix, a home and XDG dirs inside
// the build tree, no debug output, no Mono/Gecko installers, no menu entries.
Env WineEnv(const std::string &display);
std::string WinePrefix();

// Runs a command to its end (an empty DISPLAY in env unsets it), stdout and
// stderr collected in *output; its exit status, or -1 if it could not be run
// or did not end in time.
int RunCommand(const std::vector<std::string> &argv, const Env &env, int timeout_ms,
               std::string *output);

// Creates the 32-bit prefix when it is missing, or anew when fresh is set,
// with the X11 driver told there is no window manager (otherwise Wine waits
// for each window to be withdrawn at exit). False with *error set on failure.
bool EnsureWinePrefix(bool fresh, std::string *error);

// Waits until the prefix's wineserver has exited, so nothing of Wine is left
// talking to the X server.
bool WaitWineserver(const std::string &display, std::string *error);

// Wine up to 8 gives a GUI program that allocates a console the terminal it
// was started from; later releases open a console window, as Windows does.
bool WineConsoleIsTheTerminal();
// The rows that the console of the running Windows program with the given
// image name shows, read through the console API by console-reader.exe.
bool ReadWineConsole(const std::string &display, const std::string &name, std::vector<std::string> *rows,
                     std::string *error);

// The lines a terminal shows after the given output (libvterm's screen of
// the size of Output::kPty's terminal, with the rows scrolled off its top
// first), trailing blanks trimmed.
std::vector<std::string> TerminalLines(const std::string &output);

} // namespace fv
