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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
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

// ---- The files ----

struct PeCase {
	const char *name;
	const char *file;
	bool needs_sdl; // imports SDL.dll, and is a GUI-subsystem program
};

void PrintTo(const PeCase &c, std::ostream *os)
{
	*os << c.file;
}

class PeFile : public testing::TestWithParam<PeCase> {};

// DLLs that every Windows installation has: the program may import these and
// SDL.dll, nothing else (no libgcc_s_dw2-1.dll, libstdc++-6.dll,
// libwinpthread-1.dll).
const std::set<std::string> kSystemDlls = {
	"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll", "winmm.dll",
	"shell32.dll", "ole32.dll", "oleaut32.dll", "comdlg32.dll", "imm32.dll", "version.dll",
	"dxguid.dll", "ddraw.dll", "dinput.dll", "dsound.dll",
};

TEST_P(PeFile, IsPe32ForI386AndImportsOnlySdlAndSystemDlls)
{
	const PeCase &c = GetParam();
	std::string reason = fv::WindowsBuildUnavailable();
	if (!reason.empty())
		GTEST_SKIP() << reason;
	if (fv::FindOnPath("i686-w64-mingw32-objdump").empty())
		GTEST_SKIP() << "i686-w64-mingw32-objdump is not installed (binutils-mingw-w64-i686)";

	std::string path = kBuild + "/" + c.file, dump;
	ASSERT_EQ(fv::RunToEnd({"i686-w64-mingw32-objdump", "-p", path}, {}, 30000, &dump), 0) << dump;

	EXPECT_NE(dump.find("file format pei-i386"), std::string::npos) << dump;
	EXPECT_NE(dump.find("(PE32)"), std::string::npos) << "not PE32:\n" << dump;
	if (c.needs_sdl) {
		EXPECT_NE(dump.find("(Windows GUI)"), std::string::npos)
			<< "not a Windows GUI-subsystem program:\n" << dump;
	}

	std::set<std::string> imports;
	std::istringstream in(dump);
	for (std::string line; std::getline(in, line);) {
		size_t at = line.find("DLL Name: ");
		if (at != std::string::npos)
			imports.insert(line.substr(at + 10));
	}
	ASSERT_FALSE(imports.empty()) << "no imports found in:\n" << dump;
	for (const auto &dll : imports)
		EXPECT_TRUE(kSystemDlls.count(Lower(dll)) || (c.needs_sdl && dll == "SDL.dll"))
			<< c.file << " imports " << dll << ", which is not beside it on a user's machine";
	if (c.needs_sdl) {
		EXPECT_TRUE(imports.count("SDL.dll")) << c.file << " does not import SDL.dll";
	}
}

INSTANTIATE_TEST_SUITE_P(WindowsBuild, PeFile,
	testing::Values(PeCase{"Program", "fenetre-verte.exe", true},
	                PeCase{"Sdl", "SDL.dll", false}),
	[](const testing::TestParamInfo<PeCase> &info) { return std::string(info.param.name); });

TEST(WindowsBuild, ZipHoldsTheBuiltProgramSdlAndHowToRun)
{
	std::string reason = fv::WindowsBuildUnavailable();
	if (!reason.empty())
		GTEST_SKIP() << reason;
	if (fv::FindOnPath("unzip").empty())
		GTEST_SKIP() << "unzip is not installed";
	std::string zip = kBuild + "/fenetre-verte-win32.zip", list;
	ASSERT_EQ(fv::RunToEnd({"unzip", "-Z1", zip}, {}, 30000, &list), 0) << list;
	std::set<std::string> names;
	std::istringstream in(list);
	for (std::string line; std::getline(in, line);)
		names.insert(line);
	EXPECT_EQ(names, (std::set<std::string>{"fenetre-verte.exe", "SDL.dll", "README.txt"}));

	// The zip is packed from this build, not left over from an older one.
	for (const char *file : {"fenetre-verte.exe", "SDL.dll"}) {
		std::string packed;
		ASSERT_EQ(fv::RunToEnd({"unzip", "-p", zip, file}, {}, 30000, &packed), 0);
		EXPECT_TRUE(packed == fv::ReadFile(kBuild + "/" + file)) << file << " in the zip differs from " << kBuild;
	}
	// windows/README.txt, with Windows line ends so that Notepad shows its lines.
	std::string how, source = fv::ReadFile(FV_WINDOWS_README), crlf;
	ASSERT_EQ(fv::RunToEnd({"unzip", "-p", zip, "README.txt"}, {}, 30000, &how), 0);
	ASSERT_NE(source.find("SDL.dll"), std::string::npos) << source;
	for (char c : source)
		crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
	EXPECT_EQ(how, crlf);
}

// ---- Under Wine ----

// Run once per CTest run as the fixture the runs share, with FV_WINE_FRESH set.
TEST(WinePrefix, Create)
{
	std::string reason = fv::WineUnavailable();
	if (!reason.empty())
		GTEST_SKIP() << reason;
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
	std::string stderr_txt;
};

const std::vector<std::string> kBanner = {
	" --------------------------------------",
	"|    NOTRE BONNE VIELLE CONSOLE        |",
	" --------------------------------------",
};

std::vector<std::string> FullRun()
{
	std::vector<std::string> lines = kBanner;
	lines.insert(lines.end(), {"", " - Initialisation reussie.", " - Surface principale initialisee.",
	                           " - Debut de la boucle principale..."});
	return lines;
}

// The pixel value that red 60, green 120, blue 20 shows as once reduced to a
// 16-bit surface (5, 6 and 5 bits, widened again by repeating the top bits)
// and put in the visual's channels.
unsigned long Expected16BitGreen(const fv::Image &image)
{
	auto widen = [](unsigned v, int bits) {
		unsigned kept = v >> (8 - bits);
		return (kept << (8 - bits) | kept >> (2 * bits - 8)) & 0xff;
	};
	unsigned rgb[3] = {widen(60, 5), widen(120, 6), widen(20, 5)};
	unsigned long masks[3] = {image.red_mask, image.green_mask, image.blue_mask}, pixel = 0;
	for (int i = 0; i < 3; ++i) {
		unsigned long mask = masks[i];
		int shift = 0, bits = 0;
		while (mask && !(mask & 1)) {
			mask >>= 1;
			++shift;
		}
		while (mask & 1) {
			mask >>= 1;
			++bits;
		}
		pixel |= static_cast<unsigned long>(rgb[i] >> (8 - bits)) << shift;
	}
	return pixel;
}

struct Area {
	int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive bounds
	long count = 0;                        // pixels of the value inside the image
	int width() const { return x1 - x0 + 1; }
	int height() const { return y1 - y0 + 1; }
};

// Where the pixel value shows in the image. Wine draws the frame and caption
// itself around the client area, so the window is larger than the surface.
Area AreaOf(const fv::Image &image, unsigned long pixel)
{
	Area a;
	a.x0 = image.width;
	a.y0 = image.height;
	for (int y = 0; y < image.height; ++y)
		for (int x = 0; x < image.width; ++x)
			if (image.pixels[static_cast<size_t>(y) * image.width + x] == pixel) {
				a.x0 = std::min(a.x0, x);
				a.y0 = std::min(a.y0, y);
				a.x1 = std::max(a.x1, x);
				a.y1 = std::max(a.y1, y);
				++a.count;
			}
	return a;
}

bool IsSurface(const Area &a)
{
	return a.width() == 320 && a.height() == 240 && a.count == 320L * 240;
}

// The top-level window with the given title; SDL 1.2's windib driver names
// its window after its class, "SDL_app".
Window FindTitled(Display *dpy, const std::string &title)
{
	Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
	unsigned count = 0;
	Window found = None;
	if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
		for (unsigned i = 0; i < count && found == None; ++i) {
			char *name = nullptr;
			XWindowAttributes a;
			if (XFetchName(dpy, children[i], &name) && name && title == name &&
			    XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
				found = children[i];
			if (name)
				XFree(name);
		}
		if (children)
			XFree(children);
	}
	fv::TakeXError();
	return found;
}

// Everything one run started, ended in order whatever the test's outcome:
// the program, then Wine's server (so no Wine process outlives the X
// server), then the X server.
struct WineSession {
	fv::XServer xserver;
	Display *dpy = nullptr;
	fv::PtyChild program;
	bool server_waited = false;

	std::string EndWine()
	{
		std::string error;
		if (!program.exited) {
			std::string output;
			fv::RunToEnd({"wineserver", "-k"}, fv::WineEnv(xserver.display), 30000, &output);
		}
		fv::ClosePty(&program);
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

void PrintTo(const RunCase &c, std::ostream *os)
{
	*os << c.name;
}

class WineRun : public testing::TestWithParam<RunCase> {};

TEST_P(WineRun, ShowsConsoleWindowAndStatus)
{
	const RunCase &c = GetParam();
	std::string reason = fv::WineUnavailable();
	if (!reason.empty())
		GTEST_SKIP() << reason;
	std::string error;
	ASSERT_TRUE(fv::EnsureWinePrefix(false, &error)) << error;

	// A folder of its own, as a user would unpack the zip: stdout.txt and
	// stderr.txt are written beside the program.
	std::string dir = std::string(FV_WINE_STATE) + "/runs/" + c.name;
	fs::remove_all(dir);
	fs::create_directories(dir);
	for (const char *file : {"fenetre-verte.exe", "SDL.dll"})
		fs::copy_file(kBuild + "/" + file, dir + "/" + file);

	WineSession s;
	ASSERT_TRUE(fv::StartXvfb(&s.xserver, 24, &error)) << error;
	s.dpy = fv::Connect(s.xserver.display);
	ASSERT_NE(s.dpy, nullptr) << "cannot connect to " << s.xserver.display;

	fv::Env env = fv::WineEnv(s.xserver.display);
	env.insert(env.end(), c.env.begin(), c.env.end());
	ASSERT_TRUE(fv::SpawnOnPty({"wine", dir + "/fenetre-verte.exe"}, env, dir, &s.program, &error)) << error;

	if (c.end != End::kNone) {
		Window window = None;
		double deadline = fv::NowMs() + 30000;
		while ((window = FindTitled(s.dpy, "SDL_app")) == None && !s.program.exited &&
		       fv::NowMs() < deadline)
			fv::PumpPty(&s.program, 20);
		ASSERT_NE(window, None) << "no SDL_app window appeared; terminal:\n"
		                        << Joined(fv::TerminalLines(s.program.output));

		fv::Image image;
		Area area;
		unsigned long green = 0;
		deadline = fv::NowMs() + 15000;
		do {
			fv::PumpPty(&s.program, 20);
			if (fv::Capture(s.dpy, window, &image)) {
				green = Expected16BitGreen(image);
				area = AreaOf(image, green);
			}
		} while (!IsSurface(area) && !s.program.exited && fv::NowMs() < deadline);
		if (!IsSurface(area)) {
			std::string png = dir + "/window.png", png_error;
			fv::WritePng(image, png, &png_error);
			std::ostringstream found;
			if (area.count == 0)
				found << "none";
			else
				found << area.count << " within " << area.width() << "x" << area.height()
				      << " at " << area.x0 << "," << area.y0;
			ADD_FAILURE() << "the window (" << image.width << "x" << image.height << ", depth "
			              << image.depth << ") does not show a 320x240 area of pixel 0x" << std::hex
			              << green << std::dec << "; such pixels: " << found.str() << "; see "
			              << png << " " << png_error;
		}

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

	ASSERT_TRUE(fv::WaitPtyExit(&s.program, 30000))
		<< "the program did not exit; terminal:\n" << Joined(fv::TerminalLines(s.program.output));
	std::string server_error = s.EndWine();
	EXPECT_EQ(server_error, "");

	EXPECT_EQ(fv::PtyExitCode(s.program), c.status);
	// Where Wine makes the terminal the console, it holds the same text, and
	// shows it for a run too short to read its console window.
	if (fv::WineConsoleIsTheTerminal()) {
		EXPECT_EQ(fv::TerminalLines(s.program.output), c.console)
			<< "terminal:\n" << Joined(fv::TerminalLines(s.program.output));
	}
	bool exists = false;
	std::string err = fv::ReadFile(dir + "/stderr.txt", &exists);
	EXPECT_TRUE(exists) << "no stderr.txt beside the program";
	EXPECT_EQ(err, c.stderr_txt);
	EXPECT_FALSE(fs::exists(dir + "/stdout.txt"))
		<< "stdout.txt is left behind, holding: " << fv::ReadFile(dir + "/stdout.txt");
}

INSTANTIATE_TEST_SUITE_P(UnderWine, WineRun,
	testing::Values(
		RunCase{"Escape", {}, End::kEscape, 0, FullRun(), "Les erreurs marchent"},
		RunCase{"WindowClose", {}, End::kWindowClose, 0, FullRun(), "Les erreurs marchent"},
		RunCase{"UnknownVideoDriver", {{"SDL_VIDEODRIVER", "nosuchdriver"}}, End::kNone, 1, kBanner,
		        // The C runtime writes stderr.txt in text mode, with CR LF.
		        "Erreur dans l'initialisation de la SDL : No available video device\r\n"}),
	[](const testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

} // namespace
