// The 32-bit Windows build: what the executable needs to run, what the zip
// holds, and the program itself under Wine on a private X server.
// GoogleTest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"
#include "skip.h"
#include "wine.h"

namespace fs = std::filesystem;

namespace {

const std::string kBuild = FV_WINDOWS_BUILD;

std::string Lower(std::string s)
{
	std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
	return s;
}

std::string Joined(const std::vector<std::string> &lines)
{
	std::string text;
	for (const auto &l : lines)
		text += "[" + l + "]\n";
	return text;
}

// ---- Each SDL 1.2 for Windows ----

// What the tests expect of one SDL 1.2 for Windows, its zip and its window.
// CTest runs every test below once for each, named after it
// (windows.sdl-1.2.15.*), with FV_WINDOWS_SDL set to its label.
struct WindowsSdl {
	std::string label;    // also the folder of the build tree with its zip's files
	std::string part;     // what make windows-for-test notes it could not provide, if anything
	std::string zip;
	std::vector<std::string> dlls;
	// Each licence file of the zip, with a phrase of the licence's text.
	std::vector<std::pair<std::string, std::string>> licences;
	// The program sets no caption: SDL 1.2.15's windib names the window after
	// its class, SDL2 below sdl12-compat leaves it untitled.
	std::string title;
	// SDL_Init's reason for an unknown SDL_VIDEODRIVER: sdl12-compat hands the
	// variable to SDL2, which names the driver it could not find.
	std::string no_driver;
};

const std::string kLgpl = "GNU LESSER GENERAL PUBLIC LICENSE", kZlib = "This software is provided 'as-is'";

const WindowsSdl &Sdl()
{
	static const std::vector<WindowsSdl> all = {
		{"sdl-1.2.15", "", "fenetre-verte-win32.zip", {"SDL.dll"}, {{"LICENSE-SDL.txt", kLgpl}}, "SDL_app",
		 "No available video device"},
		{"sdl12-compat-" FV_SDL12_COMPAT_VERSION, "windows-sdl12-compat", "fenetre-verte-win32-sdl12-compat.zip",
		 {"SDL.dll", "SDL2.dll"}, {{"LICENSE-sdl12-compat.txt", kZlib}, {"LICENSE-SDL2.txt", kZlib}}, "",
		 "nosuchdriver not available"},
	};
	const char *label = getenv("FV_WINDOWS_SDL");
	for (const auto &sdl : all)
		if (label && sdl.label == label)
			return sdl;
	ADD_FAILURE() << "FV_WINDOWS_SDL names no SDL 1.2 for Windows: " << (label ? label : "(unset)");
	static const WindowsSdl none;
	return none;
}

// The program and the DLLs beside it, as paths in the build tree.
std::vector<std::string> ShippedFiles(const WindowsSdl &sdl)
{
	std::vector<std::string> files = {"fenetre-verte.exe"};
	for (const auto &dll : sdl.dlls)
		files.push_back(sdl.label + "/" + dll);
	return files;
}

// Why this SDL's build cannot be checked with the tool here, or empty.
fv::Unavailable FilesUncheckable(const WindowsSdl &sdl, const std::string &tool, const std::string &package)
{
	fv::Unavailable missing = fv::WindowsBuildUnavailable(sdl.part, ShippedFiles(sdl));
	if (missing.reason.empty() && fv::FindOnPath(tool).empty())
		missing = {tool + " is not installed (" + package + ")", false, package};
	return missing;
}

fv::Unavailable WineUnavailable(const WindowsSdl &sdl)
{
	return fv::WineUnavailable(sdl.part, ShippedFiles(sdl));
}

// Skips where what the test needs is unavailable: for the reason make
// windows-for-test noted, or as FV_SKIP_OR_FAIL has it.
#define FV_SKIP_IF_UNAVAILABLE(unavailable)                                                    \
	do {                                                                                       \
		const fv::Unavailable missing_ = (unavailable);                                        \
		if (missing_.noted)                                                                    \
			GTEST_SKIP() << missing_.reason;                                                   \
		if (!missing_.reason.empty())                                                          \
			FV_SKIP_OR_FAIL(missing_.package, missing_.reason);                                \
	} while (0)

// ---- The files ----

// DLLs that every Windows installation has: the program and SDL's DLLs may
// import these, nothing else (no libgcc_s_dw2-1.dll, libstdc++-6.dll,
// libwinpthread-1.dll). sdl12-compat loads SDL2.dll itself.
const std::set<std::string> kSystemDlls = {
	"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll", "winmm.dll",
	"shell32.dll", "ole32.dll", "oleaut32.dll", "comdlg32.dll", "imm32.dll", "version.dll",
	"dxguid.dll", "ddraw.dll", "dinput.dll", "dsound.dll", "setupapi.dll",
};

// objdump -p's listing of a PE file, and from it the DLLs it imports with the
// names it imports from each, the names it exports and the flags of its
// DllCharacteristics.
struct PeDump {
	std::string text;
	std::map<std::string, std::set<std::string>> imports;
	std::set<std::string> exports;
	std::set<std::string> characteristics;
};

bool DumpPe(const std::string &path, PeDump *pe)
{
	if (fv::RunCommand({"i686-w64-mingw32-objdump", "-p", path}, {}, 30000, &pe->text) != 0)
		return false;
	std::istringstream in(pe->text);
	std::string dll;
	bool in_exports = false, in_characteristics = false;
	for (std::string line; std::getline(in, line);) {
		// Rows of the import and export tables end with the name: "vma hint
		// name" and "[   0] SDL_AddTimer" in Debian 12's binutils, with the
		// ordinal and more between them in Debian 13's.
		std::vector<std::string> words;
		std::istringstream row(line);
		for (std::string word; row >> word;)
			words.push_back(word);
		size_t at = line.find("DLL Name: ");
		if (at != std::string::npos) {
			dll = line.substr(at + 10);
			pe->imports[dll];
		} else if (words.empty()) {
			dll.clear();
		} else if (!dll.empty() && words.size() >= 3 && words[0] != "vma:") {
			pe->imports[dll].insert(words.back());
		}
		// The export names' table runs from its title to a blank line; later
		// binutils put a line of column titles first.
		if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos)
			in_exports = true;
		else if (words.empty())
			in_exports = false;
		else if (in_exports && line.find(']') != std::string::npos)
			pe->exports.insert(words.back());
		// "DllCharacteristics\t00000140", then one flag a line, indented.
		if (line.compare(0, 18, "DllCharacteristics") == 0)
			in_characteristics = true;
		else if (in_characteristics && words.size() == 1 && std::isspace(static_cast<unsigned char>(line[0])))
			pe->characteristics.insert(words[0]);
		else
			in_characteristics = false;
	}
	return true;
}

TEST(WindowsBuild, FilesArePe32ForI386AndImportOnlyWhatIsBesideThem)
{
	const WindowsSdl &sdl = Sdl();
	FV_SKIP_IF_UNAVAILABLE(FilesUncheckable(sdl, "i686-w64-mingw32-objdump", "binutils-mingw-w64-i686"));

	PeDump program, sdl_dll;
	for (const std::string &file : ShippedFiles(sdl)) {
		SCOPED_TRACE(file);
		PeDump pe;
		ASSERT_TRUE(DumpPe(kBuild + "/" + file, &pe)) << pe.text;
		EXPECT_NE(pe.text.find("file format pei-i386"), std::string::npos) << pe.text;
		EXPECT_NE(pe.text.find("(PE32)"), std::string::npos) << "not PE32:\n" << pe.text;
		ASSERT_FALSE(pe.imports.empty()) << "no imports found in:\n" << pe.text;
		bool is_program = file == "fenetre-verte.exe";
		if (is_program) {
			EXPECT_NE(pe.text.find("(Windows GUI)"), std::string::npos)
				<< "not a Windows GUI-subsystem program:\n" << pe.text;
			EXPECT_TRUE(pe.imports.count("SDL.dll")) << "the program does not import SDL.dll";
			program = pe;
		} else if (fs::path(file).filename() == "SDL.dll") {
			sdl_dll = pe;
		}
		for (const auto &import : pe.imports)
			EXPECT_TRUE(kSystemDlls.count(Lower(import.first)) || (is_program && import.first == "SDL.dll"))
				<< file << " imports " << import.first << ", which is not beside it on a user's machine";
	}
	// The same program runs on each SDL.dll: each exports all it imports.
	ASSERT_FALSE(program.imports["SDL.dll"].empty()) << program.text;
	for (const auto &name : program.imports["SDL.dll"])
		EXPECT_TRUE(sdl_dll.exports.count(name)) << sdl.label << "'s SDL.dll does not export " << name;
}

// Windows moves a file to an address of its own choosing (ASLR) only where
// the file's header allows it (DYNAMIC_BASE), and keeps a program from
// running code in its data (DEP) where the program's header asks for it
// (NX_COMPAT, which in a DLL says it is fit for that). mingw-w64's ld sets
// both by default; a linker option can clear them.
TEST(WindowsBuild, FilesAskForAslrAndDep)
{
	const WindowsSdl &sdl = Sdl();
	FV_SKIP_IF_UNAVAILABLE(FilesUncheckable(sdl, "i686-w64-mingw32-objdump", "binutils-mingw-w64-i686"));
	const std::vector<std::pair<std::string, std::string>> kFlags = {
		{"DYNAMIC_BASE", "ASLR (ld --dynamicbase)"},
		{"NX_COMPAT", "DEP (ld --nxcompat)"},
	};
	for (const std::string &file : ShippedFiles(sdl)) {
		PeDump pe;
		ASSERT_TRUE(DumpPe(kBuild + "/" + file, &pe)) << pe.text;
		ASSERT_FALSE(pe.characteristics.empty()) << file << ": no DllCharacteristics flags in:\n" << pe.text;
		for (const auto &flag : kFlags)
			EXPECT_TRUE(pe.characteristics.count(flag.first))
				<< file << " lacks " << flag.first << ", " << flag.second << "; its DllCharacteristics: "
				<< Joined({pe.characteristics.begin(), pe.characteristics.end()});
	}
}

TEST(WindowsBuild, ZipHoldsTheBuiltProgramSdlHowToRunAndLicences)
{
	const WindowsSdl &sdl = Sdl();
	FV_SKIP_IF_UNAVAILABLE(FilesUncheckable(sdl, "unzip", "unzip"));
	std::string zip = kBuild + "/" + sdl.zip, list;
	ASSERT_EQ(fv::RunCommand({"unzip", "-Z1", zip}, {}, 30000, &list), 0) << list;
	std::set<std::string> names, wanted = {"fenetre-verte.exe", "README.txt"};
	std::istringstream in(list);
	for (std::string line; std::getline(in, line);)
		names.insert(line);
	wanted.insert(sdl.dlls.begin(), sdl.dlls.end());
	for (const auto &licence : sdl.licences)
		wanted.insert(licence.first);
	EXPECT_EQ(names, wanted);

	// The zip is packed from this build, not left over from an older one.
	for (const std::string &file : ShippedFiles(sdl)) {
		std::string packed;
		ASSERT_EQ(fv::RunCommand({"unzip", "-p", zip, fs::path(file).filename()}, {}, 30000, &packed), 0);
		EXPECT_TRUE(packed == fv::ReadFile(kBuild + "/" + file)) << file << " in the zip differs from " << kBuild;
	}
	for (const auto &licence : sdl.licences) {
		std::string text;
		ASSERT_EQ(fv::RunCommand({"unzip", "-p", zip, licence.first}, {}, 30000, &text), 0);
		EXPECT_NE(text.find(licence.second), std::string::npos) << licence.first << ":\n" << text;
	}

	// windows/README.txt.in, with Windows line ends so that Notepad shows its
	// lines, saying which zip this is and which DLLs it holds.
	std::string how;
	ASSERT_EQ(fv::RunCommand({"unzip", "-p", zip, "README.txt"}, {}, 30000, &how), 0);
	std::string lf;
	int bare_lf = 0;
	for (size_t i = 0; i < how.size(); ++i) {
		bare_lf += how[i] == '\n' && (i == 0 || how[i - 1] != '\r');
		if (how[i] != '\r')
			lf += how[i];
	}
	EXPECT_EQ(bare_lf, 0) << "lines of README.txt end without CR LF";
	std::string dlls;
	for (const auto &dll : sdl.dlls)
		dlls += (dlls.empty() ? "" : " and ") + dll;
	std::string expected_how = fv::ReadFile(FV_WINDOWS_README);
	for (const auto &[placeholder, value] :
	     {std::pair<std::string, std::string>{"@FV_ZIP_NAME@", sdl.zip},
	      {"@FV_ZIP_DLLS@", dlls},
	      {"@FV_SDL12_COMPAT_VERSION@", FV_SDL12_COMPAT_VERSION}}) {
		size_t at = expected_how.find(placeholder);
		ASSERT_NE(at, std::string::npos) << placeholder << " is not in " << FV_WINDOWS_README;
		for (; at != std::string::npos; at = expected_how.find(placeholder, at + value.size()))
			expected_how.replace(at, placeholder.size(), value);
	}
	EXPECT_EQ(lf, expected_how);
	for (const auto &licence : sdl.licences)
		EXPECT_NE(lf.find(licence.first), std::string::npos) << "README.txt does not name " << licence.first;
}

// ---- Under Wine ----

// Run once per CTest run as the fixture the runs share, with FV_WINE_FRESH set.
TEST(WinePrefix, Create)
{
	FV_SKIP_IF_UNAVAILABLE(fv::WineUnavailable("", {"fenetre-verte.exe"}));
	std::string error;
	ASSERT_TRUE(fv::EnsureWinePrefix(getenv("FV_WINE_FRESH") != nullptr, &error)) << error;
}

enum class End { kEscape, kWindowClose, kNone };

struct RunCase {
	const char *name;
	fv::Env env;
	End end;
	int status;
	std::vector<std::string> console;
	// The closing line, or for a failed start the error line up to the reason,
	// which each SDL words its own way.
	std::string stderr_txt;
};

// The rows a console shows after the text: one a line, the blank ones at the
// end not counted, as a terminal's rows are read back.
std::vector<std::string> ConsoleRows(const std::string &text)
{
	std::vector<std::string> rows;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		rows.push_back(line);
	while (!rows.empty() && rows.back().empty())
		rows.pop_back();
	return rows;
}

// Whether the window shows the surface: Wine draws the frame and caption
// itself around the client area, so the window is larger than the surface,
// which shows the fill colour as the 16-bit surface holds it, exactly.
bool ShowsSurface(const fv::Image &image)
{
	int x, y, w, h;
	return fv::FindFill(image, &x, &y, &w, &h) && w == expected::kWidth && h == expected::kHeight &&
	       fv::Uniform(fv::Crop(image, x, y, w, h), fv::FillPixel(image));
}

// The program's viewable top-level window (Wine names the X class after the
// executable) with the given title. SDL2 also makes hidden windows of its
// own, titled "SDL_app".
Window FindProgramWindow(Display *dpy, const std::string &title)
{
	fv::ProgramWindow match;
	match.width = match.height = 0;
	match.res_name = "fenetre-verte.exe";
	match.title = title.c_str();
	std::vector<Window> windows = fv::FindProgramWindows(dpy, match);
	return windows.empty() ? None : windows.front();
}

// Everything one run started, ended in order whatever the test's outcome:
// the program, then Wine's server (so no Wine process outlives the X
// server), then the X server.
struct WineSession {
	fv::XServer xserver;
	Display *dpy = nullptr;
	fv::Child program; // on a terminal of its own
	bool server_waited = false;

	std::string EndWine()
	{
		std::string error;
		if (!program.exited) {
			std::string output;
			fv::RunCommand({"wineserver", "-k"}, fv::WineEnv(xserver.display), 30000, &output);
		}
		fv::Stop(&program, 5000);
		if (!server_waited && !fv::WaitWineserver(xserver.display, &error))
			return error;
		server_waited = true;
		return "";
	}

	~WineSession()
	{
		EndWine();
		if (dpy)
			XCloseDisplay(dpy);
		fv::StopXvfb(&xserver);
	}
};

// A folder of the run's own, as a user would unpack the zip: the program
// writes stdout.txt and stderr.txt beside itself.
std::string UnpackedCopy(const WindowsSdl &sdl, const std::string &run)
{
	std::string dir = std::string(FV_WINE_STATE) + "/runs/" + run;
	fs::remove_all(dir);
	fs::create_directories(dir);
	for (const std::string &file : ShippedFiles(sdl))
		fs::copy_file(kBuild + "/" + file, dir + "/" + fs::path(file).filename().string());
	return dir;
}

// Starts the copy in dir under Wine on a private X server of its own, with
// more environment; false with *error set when it cannot.
bool StartUnderWine(WineSession *s, const std::string &dir, const fv::Env &more, std::string *error)
{
	if (!fv::StartXvfb(&s->xserver, 24, error))
		return false;
	s->dpy = fv::Connect(s->xserver.display);
	if (!s->dpy) {
		*error = "cannot connect to " + s->xserver.display;
		return false;
	}
	fv::Env env = fv::WineEnv(s->xserver.display);
	env.insert(env.end(), more.begin(), more.end());
	fv::ChildOptions options;
	options.argv = {"wine", dir + "/fenetre-verte.exe"};
	options.setenv = env;
	options.cwd = dir;
	// Wine 8 makes the terminal the program's console.
	options.output = fv::Output::kPty;
	return fv::Spawn(options, &s->program, error);
}

// The program's window once it shows the whole surface in the fill colour,
// or None, with the failure added (and the window saved in dir), when it
// does not in time.
Window WaitForSurface(WineSession *s, const std::string &title, const std::string &dir)
{
	Window window = None;
	double deadline = fv::NowMs() + 30000;
	while ((window = FindProgramWindow(s->dpy, title)) == None && !s->program.exited && fv::NowMs() < deadline)
		fv::Pump(&s->program, 20);
	if (window == None) {
		ADD_FAILURE() << "no window titled \"" << title << "\" appeared; terminal:\n"
		              << Joined(fv::TerminalLines(s->program.out));
		return None;
	}

	fv::Image image;
	deadline = fv::NowMs() + 15000;
	do {
		fv::Pump(&s->program, 20);
		// sdl12-compat may replace its first window shortly after start.
		Window now = FindProgramWindow(s->dpy, title);
		if (now != None)
			window = now;
		// Wine 9 and later open the console as a window of conhost's, which
		// may map after ours and cover it, and no window manager brings ours
		// forward here: raise it, as a user would click it, before reading it.
		XRaiseWindow(s->dpy, window);
		XSync(s->dpy, False);
		fv::Capture(s->dpy, window, &image);
	} while (!ShowsSurface(image) && !s->program.exited && fv::NowMs() < deadline);
	if (!ShowsSurface(image)) {
		std::string png = dir + "/window.png", png_error;
		fv::WritePng(image, png, &png_error);
		ADD_FAILURE() << "the window (depth " << image.depth << ") does not show a " << expected::kWidth << "x"
		              << expected::kHeight << " area of pixel 0x" << std::hex << fv::FillPixel(image) << std::dec
		              << ": it shows " << fv::DescribeFill(image) << "; see " << png << " " << png_error;
	}
	return window;
}

void PrintTo(const RunCase &c, std::ostream *os)
{
	*os << c.name;
}

class WineRun : public testing::TestWithParam<RunCase> {};

TEST_P(WineRun, ShowsConsoleWindowAndStatus)
{
	const RunCase &c = GetParam();
	const WindowsSdl &sdl = Sdl();
	FV_SKIP_IF_UNAVAILABLE(WineUnavailable(sdl));
	std::string error;
	ASSERT_TRUE(fv::EnsureWinePrefix(false, &error)) << error;

	std::string dir = UnpackedCopy(sdl, c.name);
	WineSession s;
	ASSERT_TRUE(StartUnderWine(&s, dir, c.env, &error)) << error;

	if (c.end != End::kNone) {
		Window window = WaitForSurface(&s, sdl.title, dir);
		ASSERT_NE(window, None);

		// What the console window shows while the program runs.
		std::vector<std::string> rows;
		ASSERT_TRUE(fv::ReadWineConsole(s.xserver.display, "fenetre-verte.exe", &rows, &error)) << error;
		EXPECT_EQ(rows, c.console) << "console:\n" << Joined(rows);

		if (c.end == End::kEscape) {
			fv::SendKey(s.dpy, window, XK_Escape, true);
			fv::SendKey(s.dpy, window, XK_Escape, false);
		} else {
			fv::SendClose(s.dpy, window);
		}
	}

	ASSERT_TRUE(fv::WaitExit(&s.program, 30000))
		<< "the program did not exit; terminal:\n" << Joined(fv::TerminalLines(s.program.out));
	std::string server_error = s.EndWine();
	EXPECT_EQ(server_error, "");

	EXPECT_EQ(fv::ExitCode(s.program), c.status);
	// Where Wine makes the terminal the console, it holds the same text, and
	// shows it for a run too short to read its console window.
	if (fv::WineConsoleIsTheTerminal()) {
		EXPECT_EQ(fv::TerminalLines(s.program.out), c.console)
			<< "terminal:\n" << Joined(fv::TerminalLines(s.program.out));
	}
	bool exists = false;
	std::string err = fv::ReadFile(dir + "/stderr.txt", &exists);
	EXPECT_TRUE(exists) << "no stderr.txt beside the program";
	// The C runtime writes stderr.txt in text mode, with CR LF.
	EXPECT_EQ(err, c.status == 0 ? c.stderr_txt : c.stderr_txt + sdl.no_driver + "\r\n");
	EXPECT_FALSE(fs::exists(dir + "/stdout.txt"))
		<< "stdout.txt is left behind, holding: " << fv::ReadFile(dir + "/stdout.txt");
}

INSTANTIATE_TEST_SUITE_P(UnderWine, WineRun,
	testing::Values(
		RunCase{"Escape", {}, End::kEscape, 0, ConsoleRows(expected::kFullRun), expected::kClosing},
		RunCase{"WindowClose", {}, End::kWindowClose, 0, ConsoleRows(expected::kFullRun), expected::kClosing},
		RunCase{"UnknownVideoDriver", {{"SDL_VIDEODRIVER", "nosuchdriver"}}, End::kNone, 1,
		        ConsoleRows(expected::kBanner), expected::kInitFailed}),
	[](const testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

} // namespace
