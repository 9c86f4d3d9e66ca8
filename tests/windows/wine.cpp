/*
 * Tells whether the Windows build can be tested here, sets up a private Wine prefix, runs commands
 * in it and turns terminal output into plain lines. The availability checks stop at the first
 * obstacle, the build's before Wine's. Commands go through RunCommand, and those that work on the
 * prefix take their environment from WineEnv. What Wine keeps between runs lies under kState, and
 * a marker file there tells later calls that the prefix is complete.
 */
#include "wine.h"

#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

// GoogleTest (skip.h) before Xlib (harness.h), whose macros (None, Bool)
// would break it.
#include "skip.h"

#include "harness.h"


namespace fv {

namespace {

// The prefix, the home and the console reader's file share this directory, so two ReadWineConsole
// calls at once would overwrite each other's result.
const std::string kState = FV_WINE_STATE;
// The size of the terminal Spawn gives a child on Output::kPty.
constexpr int kTerminalRows = 25, kTerminalColumns = 80;

} // namespace

Unavailable WindowsBuildUnavailable(const std::string &part, const std::vector<std::string> &files)
{
	// The whole build's note goes before the part's; an empty part is skipped and looks up no
	// note.
	for (const std::string &noted : {std::string("windows"), part}) {
		std::string reason = noted.empty() ? "" : NotedUnavailable(noted);
		if (!reason.empty())
			return {reason, true, ""};
	}
	for (const std::string &file : files) {
		std::string path = std::string(FV_WINDOWS_BUILD) + "/" + file;
		if (access(path.c_str(), R_OK) != 0)
			return {path + " is not built (make windows builds it)", false, ""};
	}
	return {};
}

Unavailable WineUnavailable(const std::string &part, const std::vector<std::string> &files)
{
	Unavailable missing = WindowsBuildUnavailable(part, files);
	if (!missing.reason.empty())
		return missing;
	std::string reason = NotedUnavailable("wine");
	if (!reason.empty())
		return {reason, true, ""};
	for (const auto &[tool, package] : {std::pair<const char *, const char *>{"wine", "wine"},
	                                    {"wineboot", "wine"}, {"wineserver", "wine"}, {"Xvfb", "xvfb"}})
		if (FindOnPath(tool).empty())
			return {std::string(tool) + " is not installed (make windows-for-test installs it)", false, package};
	// Debian's wine runs 32-bit programs only with the loader from wine32:i386.
	if (access("/usr/lib/wine/wine", X_OK) != 0)
		return {"wine32 (i386) is not installed (make windows-for-test installs it)", false, "wine32:i386"};
	return {};
}

std::string WinePrefix()
{
	return kState + "/prefix";
}

Env WineEnv(const std::string &display)
{
	std::string home = kState + "/home";
	// In WINEDLLOVERRIDES an empty load order after "=" disables a DLL, as "d" does.
	Env env = {
		{"WINEPREFIX", WinePrefix()},
		{"WINEARCH", "win32"},
		{"WINEDEBUG", "-all"},
		{"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
		{"HOME", home},
		{"XDG_CONFIG_HOME", home + "/.config"},
		{"XDG_DATA_HOME", home + "/.local/share"},
		{"XDG_CACHE_HOME", home + "/.cache"},
		{"XDG_DESKTOP_DIR", home + "/Desktop"},
		{"DISPLAY", display},
	};
	return env;
}

int RunCommand(const std::vector<std::string> &argv, const Env &env, int timeout_ms,
               std::string *output)
{
	ChildOptions options;
	options.argv = argv;
	options.setenv = env;
	// An empty DISPLAY keeps a command that needs no window off any X server.
	for (const auto &e : env)
		if (e.first == "DISPLAY" && e.second.empty())
			options.unsetenv.push_back("DISPLAY");
	Child child;
	std::string error;
	bool ended = RunToEnd(options, timeout_ms, &child, &error);
	*output = child.out + child.err;
	// What the child wrote before a timeout stays in *output, with the error in parentheses after
	// it.
	if (!ended) {
		*output += "\n(" + error + ")";
		return -1;
	}
	return ExitCode(child);
}

bool WineConsoleIsTheTerminal()
{
	std::string version;
	// The status can be ignored: output that does not begin with "wine-" yields false. atoi stops
	// at the dot, so "wine-8.0" gives 8 and true, "wine-10.0" gives 10 and false.
	RunCommand({"wine", "--version"}, {{"DISPLAY", ""}}, 30000, &version);
	// "wine-8.0 (Debian 8.0~repack-4)"
	return version.rfind("wine-", 0) == 0 && atoi(version.c_str() + 5) <= 8;
}

bool ReadWineConsole(const std::string &display, const std::string &name, std::vector<std::string> *rows,
                     std::string *error)
{
	std::string file = kState + "/console.txt", output;
	// Without this, rows from an earlier call could pass for the present ones. A file that does
	// not exist is no error.
	std::filesystem::remove(file);
	int status = RunCommand({"wine", FV_CONSOLE_READER, name, file}, WineEnv(display), 30000, &output);
	if (status != 0) {
		*error = "console-reader.exe ended with " + std::to_string(status) + ": " + output;
		return false;
	}
	std::istringstream in(ReadFile(file));
	// Reached only on success; after a failed reader *rows is as the caller left it.
	rows->clear();
	for (std::string row; std::getline(in, row);)
		rows->push_back(row);
	return true;
}

bool EnsureWinePrefix(bool fresh, std::string *error)
{
	namespace fs = std::filesystem;
	// Written last, so a prefix whose setup broke off has no marker and is rebuilt on the next
	// call. It lies inside the prefix and is deleted along with it.
	std::string ready = WinePrefix() + "/.fv-ready";
	if (!fresh && access(ready.c_str(), F_OK) == 0)
		return true;
	std::error_code ec;
	fs::remove_all(WinePrefix(), ec);
	fs::create_directories(kState + "/home", ec);

	Env env = WineEnv("");
	std::string output;
	int status = RunCommand({"wineboot", "--init"}, env, 150000, &output);
	if (status != 0) {
		*error = "wineboot --init failed (status " + std::to_string(status) + "): " + output;
		return false;
	}
	status = RunCommand({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
	                     "/d", "N", "/f"},
	                    env, 60000, &output);
	if (status != 0) {
		*error = "wine reg add failed (status " + std::to_string(status) + "): " + output;
		return false;
	}
	// The registry reaches user.reg only when the server saves it at exit.
	if (!WaitWineserver("", error))
		return false;
	std::ofstream(ready) << "ready\n";
	return true;
}

bool WaitWineserver(const std::string &display, std::string *error)
{
	std::string output;
	int status = RunCommand({"wineserver", "-w"}, WineEnv(display), 60000, &output);
	if (status != 0) {
		*error = "wineserver -w failed (status " + std::to_string(status) + "): " + output;
		return false;
	}
	return true;
}

namespace {

std::string TrimmedRow(std::string row)
{
	while (!row.empty() && row.back() == ' ')
		row.pop_back();
	return row;
}

// A row that scrolls off the top of the screen, kept in *user's lines.
int KeepScrolledRow(int cols, const VTermScreenCell *cells, void *user)
{
	std::string row;
	for (int i = 0; i < cols; ++i) {
		// Only the cell's first code point counts, and 0 marks an empty cell. A non-ASCII
		// character such as U+00E9 becomes '?' here, while rows still on the screen keep it as
		// UTF-8.
		uint32_t c = cells[i].chars[0];
		row += c == 0 ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
	}
	static_cast<std::vector<std::string> *>(user)->push_back(TrimmedRow(row));
	return 1;
}

} // namespace

std::vector<std::string> TerminalLines(const std::string &output)
{
	std::unique_ptr<VTerm, void (*)(VTerm *)> vt(vterm_new(kTerminalRows, kTerminalColumns), vterm_free);
	vterm_set_utf8(vt.get(), 1);
	VTermScreen *screen = vterm_obtain_screen(vt.get());
	std::vector<std::string> lines;
	VTermScreenCallbacks callbacks = {};
	callbacks.sb_pushline = KeepScrolledRow;
	// libvterm keeps both pointers, so callbacks and lines must outlive the write below, during
	// which the scrolled rows arrive.
	vterm_screen_set_callbacks(screen, &callbacks, &lines);
	vterm_screen_reset(screen, 1);
	// For example, 30 lines each ended by "\r\n" scroll 6 rows into lines; the loop below adds 25,
	// and the blank last one is dropped, leaving 30.
	vterm_input_write(vt.get(), output.data(), output.size());

	// UTF-8 needs at most four bytes for a code point, so a row of 80 gets 320.
	char text[4 * kTerminalColumns];
	for (int row = 0; row < kTerminalRows; ++row) {
		// The end row and end column are exclusive.
		VTermRect rect = {row, row + 1, 0, kTerminalColumns};
		size_t n = vterm_screen_get_text(screen, text, sizeof text, rect);
		lines.push_back(TrimmedRow(std::string(text, n)));
	}
	// Blank rows between text stay; output that shows nothing gives an empty vector.
	while (!lines.empty() && lines.back().empty())
		lines.pop_back();
	return lines;
}

} // namespace fv
