#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

// After GoogleTest's headers, which X11's macros (None...) would break.
#include "desktop_start.h"

namespace fv {
namespace {

const DesktopPlaces kPlaces = {"/tmp/fv-wayland-test", "unix:path=/tmp/fv-wayland-test/bus", "wayland-fv",
                               "echo $DISPLAY >x-display && exec sleep 100000"};

// The value after an option of the command line, or "" where it is not.
std::string After(const std::vector<std::string> &argv, const std::string &option)
{
	for (size_t i = 0; i + 1 < argv.size(); ++i)
		if (argv[i] == option)
			return argv[i + 1];
	return "";
}

bool Has(const std::vector<std::string> &argv, const std::string &arg)
{
	return std::find(argv.begin(), argv.end(), arg) != argv.end();
}

// Each row's output is its pixels whatever its scale, and XWayland starts
// where the row offers X.
TEST(DesktopStart, EachRowsOutputAndXwayland)
{
	int kwin = 0, mutter = 0;
	for (int s = 0; s < kSessionCount; ++s) {
		const SessionKind &row = KindOf(static_cast<SessionName>(s));
		std::string labels = row.labels;
		if (labels.find("kde") != std::string::npos) {
			++kwin;
			Command c = KwinCommand(row, kPlaces, ":7", false);
			EXPECT_EQ(std::stoi(After(c.argv, "--width")) * std::stoi(After(c.argv, "--scale")), row.width)
			    << row.text;
			EXPECT_EQ(std::stoi(After(c.argv, "--height")) * std::stoi(After(c.argv, "--scale")), row.height)
			    << row.text;
			EXPECT_EQ(std::stoi(After(c.argv, "--scale")), row.scale) << row.text;
			EXPECT_EQ(Has(c.argv, "--xwayland"), row.x.offered) << row.text;
		} else if (labels.find("gnome") != std::string::npos) {
			++mutter;
			Command c = MutterCommand(row, kPlaces);
			EXPECT_EQ(After(c.argv, "--virtual-monitor"), std::to_string(row.width) + "x" + std::to_string(row.height))
			    << row.text;
			EXPECT_EQ(Has(c.argv, "--no-x11"), !row.x.offered) << row.text;
			EXPECT_EQ(c.argv.back() == kPlaces.tell_x_display, row.x.offered) << row.text;
		}
	}
	EXPECT_GT(kwin, 0);
	EXPECT_GT(mutter, 0);
}

// Through the shell that hides the decoration plugins, KWin gets its
// arguments as they are, quotes and spaces in them; where this process may
// make a mount namespace, the plugins' directories are empty there.
TEST(DesktopStart, KwinWithThePluginsHiddenGetsItsArguments)
{
	char dir[] = "/tmp/fv-desktop-start-XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	DesktopPlaces places = kPlaces;
	places.dir = dir;
	const std::string kwin = places.dir + "/kwin_wayland";
	std::ofstream(kwin) << "#!/bin/sh\nfor a; do echo \"arg $a\"; done\nfor d in " << kKwinDecorationPlugins
	                    << "; do [ ! -d $d ] || echo \"plugins $(ls $d | wc -l)\"; done\n";
	chmod(kwin.c_str(), 0755);
	const SessionKind &row = KindOf(kKwinXwayland);
	Command hidden = KwinCommand(row, places, ":7", true);
	ChildOptions options;
	options.argv = hidden.argv;
	Child child;
	std::string error;
	ASSERT_TRUE(RunToEnd(options, 20000, &child, &error)) << error;
	EXPECT_EQ(ExitCode(child), 0) << child.err;
	std::string want;
	for (size_t i = 1; i < KwinCommand(row, places, ":7", false).argv.size(); ++i)
		want += "arg " + KwinCommand(row, places, ":7", false).argv[i] + "\n";
	std::string args, plugins;
	std::istringstream lines(child.out);
	for (std::string line; std::getline(lines, line);)
		(line.rfind("arg ", 0) == 0 ? args : plugins) += line + "\n";
	EXPECT_EQ(args, want);
	options.argv = {"unshare", "--mount", "--propagation", "private", "true"};
	Child probe;
	if (RunToEnd(options, 20000, &probe, &error) && ExitCode(probe) == 0) {
		EXPECT_EQ(plugins.find_first_not_of("plugins 0\n"), std::string::npos) << plugins;
	}
	std::filesystem::remove_all(dir);
}

} // namespace
} // namespace fv
