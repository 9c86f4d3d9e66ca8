// The Debian package as a user gets it: built by make package, its program
// hardened as Debian's are, checked by lintian, installed with apt-get, run
// from /usr/bin, found in the menu and by man, and removed without a trace.
// The ARM packages make package cross-builds are built and checked beside
// it. The CTest fixtures run each architecture's Debs.Build first, then
// Apt.Install, the Installed checks, and Apt.RemoveLeavesNothingBehind last.
#include <X11/keysym.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "expected.h"
#include "program.h"
#include "skip.h"

namespace fs = std::filesystem;

namespace {

const std::string kPackage = "fenetre-verte";
const std::string kNativeArch = FV_NATIVE_ARCH;

// Where make package leaves an architecture's package, built into a tree of
// its own under this directory.
std::string PackageBuild(const std::string &arch)
{
	return std::string(FV_PACKAGES_DIR) + "/" + arch;
}

std::string DebOf(const std::string &arch)
{
	return PackageBuild(arch) + "/" + kPackage + "_" + FV_PACKAGE_VERSION + "_" + arch + ".deb";
}

const std::string kDeb = DebOf(kNativeArch);
const std::string kDesktopEntry = "/usr/share/applications/fenetre-verte.desktop";
const std::string kManPage = "/usr/share/man/man1/fenetre-verte.1.gz";
const std::string kIcon = "/usr/share/icons/hicolor/scalable/apps/fenetre-verte.svg";
const std::string kMetainfo = "/usr/share/metainfo/fenetre-verte.metainfo.xml";
constexpr int kWait = 10000;       // ms, for the program; a bound on a hang only
constexpr int kAptWait = 600000;   // ms, apt-get may first wait for the dpkg lock

#define FV_REQUIRE_INSTALL_TESTS()                                                        \
	do {                                                                                  \
		const char *on_ = getenv("FV_INSTALL_TESTS");                                     \
		if (!on_ || std::string(on_) != "1")                                              \
			GTEST_SKIP() << "FV_INSTALL_TESTS=1 is not set: these tests install the "     \
			                "package on this machine with apt-get and remove it again";   \
	} while (0)

struct Result {
	int status = -1; // -1: could not be run, or did not end in time
	std::string out, err;
	std::string Both() const { return out + err; }
};

// Runs a program found on PATH to its end, as root's shell would: make's
// variables from the make test that runs CTest are not passed on.
Result RunCommand(const std::vector<std::string> &argv, int timeout_ms, const std::string &cwd = "")
{
	fv::ChildOptions options;
	options.argv = argv;
	options.cwd = cwd;
	options.setenv = {{"DEBIAN_FRONTEND", "noninteractive"}, {"LC_ALL", "C.UTF-8"}};
	options.unsetenv = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"};
	fv::Child child;
	std::string error;
	bool ended = fv::RunToEnd(options, timeout_ms, &child, &error);
	Result r;
	r.out = child.out;
	r.err = ended ? child.err : child.err + "\n(" + error + ")";
	r.status = ended ? fv::ExitCode(child) : -1;
	return r;
}

std::vector<std::string> AptGet(const std::vector<std::string> &args)
{
	std::vector<std::string> argv = {"apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=540"};
	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

// A package's state as dpkg records it, e.g. "install ok installed"; empty
// when dpkg knows nothing of it.
std::string PackageStatus(const std::string &package = kPackage)
{
	Result r = RunCommand({"dpkg-query", "-W", "-f=${Status}", package}, 30000);
	return r.status == 0 ? r.out : "";
}

bool Installed()
{
	return PackageStatus() == "install ok installed";
}

#define FV_REQUIRE_INSTALLED()                                                             \
	do {                                                                                   \
		FV_REQUIRE_INSTALL_TESTS();                                                        \
		ASSERT_TRUE(Installed()) << kPackage << " is not installed: " << PackageStatus();         \
	} while (0)

// The dpkg configuration line that keeps path out of every installed
// package (path-exclude, as minimal container images set for manual
// pages), or empty when none does.
std::string ExcludedBy(const std::string &path)
{
	std::vector<std::string> files;
	if (fs::is_directory("/etc/dpkg/dpkg.cfg.d"))
		for (const auto &entry : fs::directory_iterator("/etc/dpkg/dpkg.cfg.d"))
			files.push_back(entry.path());
	std::sort(files.begin(), files.end());
	files.push_back("/etc/dpkg/dpkg.cfg");
	std::string by;
	for (const auto &file : files) {
		std::ifstream in(file);
		for (std::string line; std::getline(in, line);) {
			for (const char *option : {"path-exclude", "path-include"}) {
				std::string prefix = std::string(option) + "=";
				if (line.compare(0, prefix.size(), prefix) == 0 &&
				    fnmatch(line.c_str() + prefix.size(), path.c_str(), 0) == 0)
					by = option == std::string("path-exclude") ? file + ": " + line : "";
			}
		}
	}
	return by;
}

// ---- Each architecture's package ----

// Why make package cannot build the architecture's package here, or empty.
// An ARM package needs the cross toolchain and that architecture's libSDL,
// which make test installs with its ARM build (make arm-for-test), or notes
// for the architecture why it did not, as tests/arm reads it.
struct Unbuildable {
	std::string reason;
	bool noted = false;
	std::string package; // the Debian package that is missing
};

Unbuildable WhyUnbuildable(const std::string &arch)
{
	if (arch == kNativeArch)
		return {};
	const std::string why = fv::NotedUnavailable(arch);
	if (!why.empty())
		return {"no " + arch + " build: " + why, true, ""};
	for (const std::string &package : {"crossbuild-essential-" + arch, "libsdl1.2debian:" + arch})
		if (PackageStatus(package) != "install ok installed")
			return {package + " is not installed (make test installs it with the " + arch + " build)", false,
			        "crossbuild-essential-" + arch};
	return {};
}

#define FV_REQUIRE_BUILDABLE(arch)                                                         \
	do {                                                                                   \
		const Unbuildable unbuildable_ = WhyUnbuildable(arch);                             \
		if (unbuildable_.noted)                                                            \
			GTEST_SKIP() << unbuildable_.reason;                                           \
		if (!unbuildable_.reason.empty())                                                  \
			FV_SKIP_OR_FAIL(unbuildable_.package, unbuildable_.reason);                    \
	} while (0)

// The packages make package builds here: this machine's, and the ARM ones it
// cross-builds (tools/arm.mk).
std::vector<std::string> Architectures()
{
	std::vector<std::string> archs;
	std::istringstream in(FV_PACKAGE_ARCHS);
	for (std::string arch; in >> arch;)
		archs.push_back(arch);
	return archs;
}

class Debs : public ::testing::TestWithParam<std::string> {};

// As a user makes it (make package, with ARCH for an ARM one), into a
// directory of this tree's, with the warnings-as-errors choice this tree was
// configured with.
TEST_P(Debs, Build)
{
	const std::string arch = GetParam();
	FV_REQUIRE_BUILDABLE(arch);
	const std::string deb = DebOf(arch);
	fs::remove(deb);
	std::vector<std::string> make = {"make", "-C", FV_SOURCE_DIR, "package", "BUILD=" + PackageBuild(arch),
	                                 "JOBS=2", "CMAKE_FLAGS=" FV_PACKAGE_CMAKE_FLAGS};
	if (arch != kNativeArch)
		make.push_back("ARCH=" + arch);
	Result r = RunCommand(make, 240000);
	ASSERT_EQ(r.status, 0) << r.Both();
	EXPECT_TRUE(fs::is_regular_file(deb)) << "make package made no " << deb << ":\n" << r.Both();
}

// lintian's informational tags name the hardening missing from a program
// (hardening-no-bindnow, hardening-no-fortify-functions...).
TEST_P(Debs, LintianFindsNoErrorNorHardeningTag)
{
	const std::string arch = GetParam();
	FV_REQUIRE_BUILDABLE(arch);
	if (fv::FindOnPath("lintian").empty())
		FV_SKIP_OR_FAIL("lintian", "lintian is not installed");
	Result r = RunCommand({"lintian", "--fail-on", "error", "--display-info", DebOf(arch)}, 240000);
	EXPECT_EQ(r.status, 0) << r.Both();
	for (const auto &line : Lines(r.out))
		EXPECT_TRUE(line.find(": hardening-") == std::string::npos) << "the program lacks a hardening: " << line;
}

INSTANTIATE_TEST_SUITE_P(, Debs, ::testing::ValuesIn(Architectures()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// What hardening-check reports of the packaged program, each line with what
// gives it: dpkg-buildflags' flags, with DEB_BUILD_MAINT_OPTIONS=hardening=+all.
struct Hardening {
	const char *name;
	const char *line;
	const char *flag;
};

const Hardening kHardening[] = {
	{"PositionIndependent", "Position Independent Executable", "-fPIE and -pie (g++'s default on Debian)"},
	{"StackProtected", "Stack protected", "-fstack-protector-strong (CXXFLAGS)"},
	{"FortifiedFunctions", "Fortify Source functions", "-D_FORTIFY_SOURCE (CPPFLAGS, among the compile flags)"},
	{"ReadOnlyRelocations", "Read-only relocations", "-Wl,-z,relro (LDFLAGS)"},
	{"ImmediateBinding", "Immediate binding", "-Wl,-z,now (LDFLAGS)"},
};

void PrintTo(const Hardening &feature, std::ostream *out)
{
	*out << feature.line;
}

class DebProgram : public ::testing::TestWithParam<std::tuple<std::string, Hardening>> {};

// Read from the ELF file, whatever its architecture; hardening-check's status
// is left aside, as it also counts what dpkg-buildflags gives only on some
// releases and architectures (stack clash protection, control flow
// integrity).
TEST_P(DebProgram, HardeningCheckSaysYes)
{
	const std::string arch = std::get<0>(GetParam());
	const Hardening &feature = std::get<1>(GetParam());
	FV_REQUIRE_BUILDABLE(arch);
	if (fv::FindOnPath("hardening-check").empty())
		FV_SKIP_OR_FAIL("devscripts", "hardening-check is not installed (devscripts)");
	TempDir dir;
	ASSERT_FALSE(dir.path.empty());
	const std::string program = dir.path + "/fenetre-verte";
	Result r = RunCommand({"sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -xOf - .\"$1\" >\"$2\"",
	                       DebOf(arch), FV_PROGRAM, program}, 30000);
	ASSERT_EQ(r.status, 0) << r.Both();
	r = RunCommand({"hardening-check", program}, 60000);
	const std::string label = std::string(" ") + feature.line + ": ";
	std::string answer;
	for (const auto &line : Lines(r.out))
		if (line.compare(0, label.size(), label) == 0)
			answer = line.substr(label.size());
	ASSERT_FALSE(answer.empty()) << "hardening-check tells nothing of " << feature.line << ":\n" << r.Both();
	EXPECT_EQ(answer.compare(0, 3, "yes"), 0)
		<< arch << ": " << feature.line << ": " << answer << "; the program lacks " << feature.flag;
}

INSTANTIATE_TEST_SUITE_P(, DebProgram,
                         ::testing::Combine(::testing::ValuesIn(Architectures()), ::testing::ValuesIn(kHardening)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, Hardening>> &info) {
	                         return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

// ---- This machine's package file ----

TEST(Deb, HoldsItsFilesDependenciesAndThisVersionsChangelog)
{
	FV_REQUIRE_INSTALL_TESTS();
	Result r = RunCommand({"dpkg-deb", "--contents", kDeb}, 30000);
	ASSERT_EQ(r.status, 0) << r.Both();
	std::set<std::string> files;
	for (const auto &line : Lines(r.out)) {
		if (line.empty() || line[0] == 'd')
			continue;
		files.insert(line.substr(line.rfind(' ') + 1));
	}
	EXPECT_EQ(files, (std::set<std::string>{
		"./usr/bin/fenetre-verte",
		"./usr/share/applications/fenetre-verte.desktop",
		"./usr/share/doc/fenetre-verte/changelog.gz",
		"./usr/share/doc/fenetre-verte/copyright",
		"./usr/share/icons/hicolor/scalable/apps/fenetre-verte.svg",
		"./usr/share/man/man1/fenetre-verte.1.gz",
		"./usr/share/metainfo/fenetre-verte.metainfo.xml",
	})) << r.out;

	// Worked out by dpkg-shlibdeps from the program itself: without it the
	// package would install where SDL 1.2 is missing.
	r = RunCommand({"dpkg-deb", "--field", kDeb, "Depends"}, 30000);
	ASSERT_EQ(r.status, 0) << r.Both();
	EXPECT_NE(r.out.find("libsdl1.2debian (>= "), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("libc6 (>= "), std::string::npos) << r.out;

	// The changelog's latest entry is this version's.
	r = RunCommand({"dpkg-deb", "--field", kDeb, "Version"}, 30000);
	ASSERT_EQ(r.status, 0) << r.Both();
	std::string version = r.out.substr(0, r.out.find('\n'));
	r = RunCommand({"sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -xOf - ./usr/share/doc/fenetre-verte/changelog.gz | gzip -dc",
	                kDeb}, 30000);
	ASSERT_EQ(r.status, 0) << r.Both();
	std::string entry = kPackage + " (" + version + ") ";
	EXPECT_EQ(r.out.compare(0, entry.size(), entry), 0) << r.out;
}

// What apt-get would install with the package and the packages given on a
// machine with nothing installed yet (an empty dpkg status), taking
// recommended packages as apt does by default.
std::set<std::string> FreshInstall(const std::vector<std::string> &with, std::string *log)
{
	char dir[] = "/tmp/fenetre-verte-status-XXXXXX";
	if (!mkdtemp(dir))
		return {};
	std::string status = std::string(dir) + "/status";
	std::ofstream(status).close();
	std::vector<std::string> args = {"-s", "-o", "Dir::State::status=" + status,
	                                 "-o", "APT::Install-Recommends=true", "install", kDeb};
	args.insert(args.end(), with.begin(), with.end());
	Result r = RunCommand(AptGet(args), 120000);
	fs::remove_all(dir);
	*log = r.Both();
	std::set<std::string> names;
	for (const auto &line : Lines(r.out))
		if (line.compare(0, 5, "Inst ") == 0)
			names.insert(line.substr(5, line.find(' ', 5) - 5));
	return names;
}

// SDL2 and SDL3 draw a window's title bar on GNOME with libdecor, which
// without a plugin draws none and has SDL write two lines on standard error.
// The package recommends no plugin of its own: libdecor's package does, and
// apt installs it with the package.
TEST(Deb, AFreshInstallWithLibdecorBringsItsPlugin)
{
	FV_REQUIRE_INSTALL_TESTS();
	// The release's own SDL 1.2, and sdl12-compat where it is the other one.
	for (const std::vector<std::string> &with : {std::vector<std::string>{}, {"libsdl1.2-compat"}}) {
		if (!with.empty()) {
			std::string policy = RunCommand({"apt-cache", "policy", with[0]}, 30000).out;
			if (policy.find("Candidate:") == std::string::npos || policy.find("Candidate: (none)") != std::string::npos)
				continue;
		}
		std::string log;
		std::set<std::string> names = FreshInstall(with, &log);
		SCOPED_TRACE(with.empty() ? "the package alone" : "with " + with[0]);
		ASSERT_EQ(names.count(kPackage), 1u) << log;
		bool plugin = std::any_of(names.begin(), names.end(), [](const std::string &name) {
			return name.compare(0, 20, "libdecor-0-plugin-1-") == 0;
		});
		EXPECT_TRUE(!names.count("libdecor-0-0") || plugin)
			<< "apt would install libdecor-0-0 and no libdecor-0-plugin-1-*";
	}
}

// ---- Installed with apt-get ----

TEST(Apt, Install)
{
	FV_REQUIRE_INSTALL_TESTS();
	// A copy installed before is removed first, so that what follows sees
	// this build's package installed afresh.
	if (!PackageStatus().empty()) {
		Result r = RunCommand(AptGet({"purge", kPackage}), kAptWait);
		ASSERT_EQ(r.status, 0) << r.Both();
	}
	Result r = RunCommand(AptGet({"install", "--no-install-recommends", kDeb}), kAptWait);
	ASSERT_EQ(r.status, 0) << r.Both();
	EXPECT_TRUE(Installed()) << PackageStatus();
}

// The X server and the program of one run, ended whatever the outcome.
struct Session {
	fv::XServer server;
	Display *dpy = nullptr;
	fv::Child child;
	~Session()
	{
		fv::Kill(&child);
		if (dpy)
			XCloseDisplay(dpy);
		fv::StopXvfb(&server);
	}
};

TEST(Installed, ProgramShowsTheGreenWindowAndEndsOnEscape)
{
	FV_REQUIRE_INSTALLED();
	Session s;
	std::string error;
	ASSERT_TRUE(fv::StartXvfb(&s.server, 16, &error)) << error;
	s.dpy = fv::Connect(s.server.display);
	ASSERT_NE(s.dpy, nullptr) << "cannot connect to " << s.server.display;

	// The system's SDL 1.2, whichever implementation the package pulled in.
	fv::ChildOptions options = ProgramOptions(Sdl{});
	options.setenv.push_back({"DISPLAY", s.server.display});
	options.unsetenv.push_back("SDL_VIDEODRIVER");
	ASSERT_TRUE(fv::Spawn(options, &s.child, &error)) << error;
	Window window = fv::WaitForProgramWindow(s.dpy, kWait, &s.child);
	ASSERT_NE(window, None) << "no " << expected::kWidth << "x" << expected::kHeight
	                        << " window showed the fill colour; stderr: " << s.child.err;
	EXPECT_TRUE(fv::WaitForUniform(s.dpy, window, expected::kFill565, kWait));
	fv::TypeKey(s.dpy, window, XK_Escape, true);
	fv::TypeKey(s.dpy, window, XK_Escape, false);
	ASSERT_TRUE(fv::WaitExit(&s.child, kWait)) << "the program did not end";
	EXPECT_EQ(fv::ExitCode(s.child), 0);
	EXPECT_EQ(s.child.out, expected::kFullRun);
	EXPECT_EQ(s.child.err, expected::kClosing);
}

TEST(Installed, DesktopEntryIsValidAndRunsTheInstalledProgram)
{
	FV_REQUIRE_INSTALLED();
	if (fv::FindOnPath("desktop-file-validate").empty())
		FV_SKIP_OR_FAIL("desktop-file-utils", "desktop-file-validate is not installed (desktop-file-utils)");
	// Hints are suggestions; an error or a warning is a fault of the entry.
	Result r = RunCommand({"desktop-file-validate", kDesktopEntry}, 30000);
	EXPECT_EQ(r.status, 0) << r.Both();
	for (const auto &line : Lines(r.Both()))
		EXPECT_TRUE(line.find("error: ") == std::string::npos && line.find("warning: ") == std::string::npos)
			<< line;
	std::vector<std::string> lines = Lines(ReadFile(kDesktopEntry));
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Exec=/usr/bin/fenetre-verte"), lines.end())
		<< ReadFile(kDesktopEntry);
	// The menu shows the icon the package installs in the hicolor theme.
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Icon=" + fs::path(kIcon).stem().string()), lines.end())
		<< ReadFile(kDesktopEntry);
	EXPECT_TRUE(fs::is_regular_file(kIcon)) << kIcon;
}

// What software centres read: valid as AppStream, and naming the desktop
// entry and the icon the package installs.
TEST(Installed, AppStreamFileIsValidAndNamesTheDesktopEntry)
{
	FV_REQUIRE_INSTALLED();
	if (fv::FindOnPath("appstreamcli").empty())
		FV_SKIP_OR_FAIL("appstream", "appstreamcli is not installed (appstream)");
	// Every error and warning is a fault of the file, but for what the
	// project cannot honestly give: a domain of its own to make a
	// reverse-DNS id from (the id is the package's name) and a homepage.
	// AppStream 1.0 (Debian 13) warns of the homepage, 0.16 does not know
	// the tag; so the report is read, not appstreamcli's status alone.
	const std::set<std::string> kAccepted = {"cid-desktopapp-is-not-rdns", "url-homepage-missing"};
	Result r = RunCommand({"appstreamcli", "validate", "--no-net", kMetainfo}, 60000);
	EXPECT_NE(r.Both().find("Validation "), std::string::npos) << r.Both();
	bool accepted = false;
	for (const auto &line : Lines(r.Both())) {
		if (line.compare(0, 3, "E: ") != 0 && line.compare(0, 3, "W: ") != 0)
			continue;
		// "W: <id>:<line>: <tag> <detail>"
		size_t at = line.find(": ", 3);
		std::string tag = at == std::string::npos ? "" : line.substr(at + 2, line.find(' ', at + 2) - at - 2);
		EXPECT_EQ(kAccepted.count(tag), 1u) << line;
		accepted = accepted || kAccepted.count(tag);
	}
	EXPECT_TRUE(r.status == 0 || accepted) << r.Both();
	std::string metainfo = ReadFile(kMetainfo);
	for (const std::string &element :
	     {"<id>" + kPackage + "</id>",
	      "<launchable type=\"desktop-id\">" + fs::path(kDesktopEntry).filename().string() + "</launchable>",
	      "<icon type=\"stock\">" + fs::path(kIcon).stem().string() + "</icon>"})
		EXPECT_NE(metainfo.find(element), std::string::npos) << "no " << element << " in:\n" << metainfo;
}

TEST(Installed, ManualPageIsFoundAndQuotesTheMessages)
{
	FV_REQUIRE_INSTALLED();
	if (fv::FindOnPath("man").empty())
		FV_SKIP_OR_FAIL("man-db", "man is not installed (man-db)");
	if (!fs::exists(kManPage)) {
		std::string by = ExcludedBy(kManPage);
		if (!by.empty())
			GTEST_SKIP() << "dpkg leaves manual pages out on this system (" << by << ")";
	}
	Result r = RunCommand({"man", "-w", kPackage}, 30000);
	EXPECT_EQ(r.status, 0) << r.Both();
	EXPECT_EQ(r.out, kManPage + "\n") << r.err;

	// Rendered as a user reads it, with no complaint from groff. The page
	// shows the program's own texts, in UTF-8.
	r = RunCommand({"man", "--warnings", "-E", "UTF-8", "-l", kManPage}, 30000);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	std::string video_mode_failed = expected::kVideoModeFailed;
	video_mode_failed.replace(video_mode_failed.find('\xE9'), 1, "\xC3\xA9");
	std::string x_lost = expected::kDisplayLost.substr(0, expected::kDisplayLost.find('\n'));
	std::string wayland_lost = expected::kCompositorLost.substr(0, expected::kCompositorLost.find('\n'));
	for (const std::string &text :
	     {expected::kInitFailed, video_mode_failed, expected::kClosing, x_lost, wayland_lost})
		EXPECT_NE(r.out.find(text), std::string::npos) << "the page lacks [" << text << "]:\n" << r.out;
}

// ---- Removed again ----

TEST(Apt, RemoveLeavesNothingBehind)
{
	FV_REQUIRE_INSTALL_TESTS();
	if (!Installed())
		GTEST_SKIP() << kPackage << " is not installed, so there is nothing to remove";
	Result listed = RunCommand({"dpkg-query", "--listfiles", kPackage}, 30000);
	ASSERT_EQ(listed.status, 0) << listed.Both();
	std::vector<std::string> paths = Lines(listed.out);
	ASSERT_FALSE(paths.empty());

	Result r = RunCommand(AptGet({"remove", kPackage}), kAptWait);
	ASSERT_EQ(r.status, 0) << r.Both();
	std::string status = PackageStatus();
	EXPECT_TRUE(status.empty() || status == "unknown ok not-installed") << status;

	// What is still there must be a directory that another package owns or
	// that holds other files, as dpkg leaves it.
	for (const auto &path : paths) {
		if (path == "/." || !fs::exists(fs::symlink_status(path)))
			continue;
		bool shared = fs::is_directory(path) &&
		              (!fs::is_empty(path) || RunCommand({"dpkg-query", "--search", path}, 30000).status == 0);
		EXPECT_TRUE(shared) << path << " is left behind";
	}
}

} // namespace
