// KWin: headless kwin_wayland as Plasma runs it, with or without the
// XWayland it starts for X programs, at the row's scale. KWin 6 needs a GPU
// for its screenshots and screencasts, so it runs on its X11 windowed
// backend inside an Xvfb of ours, and the output is read back from that
// Xvfb. Unless Breeze is asked for, no decoration plugin is loaded: where we
// may, the plugins are hidden from KWin, which then asks the program to draw
// its own title bar (SDL2 2.30.12 to 2.32.x hung there). With Breeze, KWin
// finds the program's desktop entry and icon as the package installs them,
// and draws the icon, green too, in the title bar.
// Offers: the output, keys and the pointer through KWin's fake input
// (fake_input.h), Alt+F4, the app_id from KWin's own list (a script of
// ours), Breeze's close button.
// Limits: at scale 2 the title bars' buttons are where no click is aimed; KWin
// 6 takes scale 2 from kscreen-doctor alone.
// Packages: kwin-wayland, kwin-style-breeze, qt6-wayland, libkscreen-bin
// (KWin 6), xwayland, xvfb, dbus.
#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "desktop_session.h"
#include "desktop_start.h"
#include "fake_input.h"
#include "poll_until.h"
#include "x11.h"

namespace fv {

namespace {

bool BreezeInstalled()
{
	std::istringstream dirs(kKwinDecorationPlugins);
	std::string dir;
	std::error_code failed;
	while (dirs >> dir)
		for (const auto &entry : std::filesystem::directory_iterator(dir, failed))
			if (entry.path().filename().string().find("breeze") != std::string::npos)
				return true;
	return false;
}

class KwinSession : public DesktopSession {
public:
	KwinSession(const SessionKind &kind, bool breeze)
	    : DesktopSession("KWin", kind.x.offered, kind.scale), breeze_(breeze)
	{
	}
	~KwinSession() override { Stop(); }

	bool Start(std::string *error) override
	{
		window_ = None;
		if (!StartXvfb(&xvfb_, 24, error, Kind().width, Kind().height) || !(output_ = Connect(xvfb_.display)) ||
		    !MakeRuntimeDir(&compositor_, error)) {
			*error = "KWin's X server: " + *error;
			return false;
		}
		const std::string &dir = compositor_.runtime_dir;
		if (!StartSessionBus(dir, true, &bus_, error))
			return false;
		// Debian 12's kwin_wayland carries a file capability, which a process
		// in a container may not be given; a copy carries none.
		std::error_code failed;
		std::filesystem::copy_file(FindOnPath("kwin_wayland"), dir + "/kwin_wayland", failed);
		if (failed) {
			*error = "cannot copy kwin_wayland: " + failed.message();
			return false;
		}
		if (!breeze_ && !WriteNoDecorations(dir + "/kwinrc", error))
			return false;
		if (breeze_ && !InstallDesktopEntry(dir, error))
			return false;
		compositor_.display = "wayland-fv";
		const DesktopPlaces places = {dir, bus_.address, compositor_.display, TellXDisplay(false)};
		Command kwin = KwinCommand(Kind(), places, xvfb_.display,
		                           !breeze_ && geteuid() == 0 && !FindOnPath("unshare").empty());
		if (!Launch(kwin.argv, kwin.env, error) || (scale_ != 1 && !Scale(error)))
			return false;
		input_ = std::make_unique<FakeInput>();
		return input_->Open(compositor_, error);
	}
	void Stop() override
	{
		input_.reset();
		StopDesktop();
		Disconnect(&output_);
		StopXvfb(&xvfb_);
	}
	// The desktop crashing: KWin first, then its bus and its screen.
	void Kill() override
	{
		KillDesktop();
		Disconnect(&output_);
		KillXvfb(&xvfb_);
	}

protected:
	bool ReadOutput(Image *image, std::string *error) override
	{
		if (output_ && fv::Capture(output_, DefaultRootWindow(output_), image))
			return true;
		*error = "cannot read KWin's Xvfb";
		return false;
	}
	bool Key(uint32_t code, bool press, std::string *error) override
	{
		if (input_ && input_->Key(code, press))
			return true;
		*error = "the fake input is gone with KWin";
		return false;
	}

	// The pointer in KWin's units.
	bool ClickClose(std::string *error) override
	{
		int x, y;
		if (!FindCloseButton(&x, &y, error))
			return false;
		if (input_ && input_->MoveTo(x / scale_, y / scale_) && input_->Button(BTN_LEFT, true) &&
		    input_->Button(BTN_LEFT, false))
			return true;
		*error = "the fake input is gone with KWin";
		return false;
	}

	// KWin's own list, through a script of ours: KWin logs what it prints.
	bool WaylandName(std::string *name, std::string *error) override
	{
		const std::string marker = "fenetre-verte-window " + std::to_string(program_) + " ";
		std::string script = compositor_.runtime_dir + "/list.js";
		FILE *f = fopen(script.c_str(), "w");
		if (!f) {
			*error = "cannot write " + script;
			return false;
		}
		// KWin 5 calls its list clientList, KWin 6 windowList.
		fprintf(f, "for (const w of workspace.windowList ? workspace.windowList() : workspace.clientList())\n"
		           "    print('fenetre-verte-window ' + w.pid + ' ' + w.desktopFileName + ' ');\n");
		fclose(f);
		GVariant *reply = Call(&bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
		                       g_variant_new("(ss)", script.c_str(), "fenetre-verte-list"), error);
		if (!reply)
			return false;
		int id = -1;
		g_variant_get(reply, "(i)", &id);
		g_variant_unref(reply);
		// KWin 6 names the script's object /Scripting/ScriptN, KWin 5 /N.
		for (const std::string &path : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)})
			if ((reply = Call(&bus_, "org.kde.KWin", path, "org.kde.kwin.Script", "run", nullptr, error)))
				break;
		if (!reply)
			return false;
		g_variant_unref(reply);
		if (PollUntil(5000, 20, [&] {
			    std::string log = ReadFile(compositor_.log);
			    size_t at = log.find(marker);
			    if (at == std::string::npos)
				    return false;
			    at += marker.size();
			    *name = log.substr(at, log.find(' ', at) - at);
			    return true;
		    }))
			return true;
		*error = "KWin's script listed no window of the program";
		return false;
	}

private:
	// KWin's own setting for no decoration plugin at all, as when it finds none.
	static bool WriteNoDecorations(const std::string &path, std::string *error)
	{
		FILE *f = fopen(path.c_str(), "w");
		if (!f) {
			*error = "cannot write " + path;
			return false;
		}
		fprintf(f, "[org.kde.kdecoration2]\nNoPlugin=true\n");
		return fclose(f) == 0;
	}
	// The desktop entry and its icon where KWin looks first, its
	// XDG_DATA_HOME: the entry's template with the program's name in each
	// of its blanks (name, path, category), the icon as it is installed.
	static bool InstallDesktopEntry(const std::string &dir, std::string *error)
	{
		namespace fs = std::filesystem;
		std::error_code failed;
		fs::create_directories(dir + "/applications", failed);
		fs::create_directories(dir + "/icons/hicolor/scalable/apps", failed);
		fs::copy_file(FV_ICON, dir + "/icons/hicolor/scalable/apps/" + fs::path(FV_ICON).filename().string(),
		              failed);
		std::string entry = ReadFile(FV_DESKTOP_ENTRY);
		for (size_t at; (at = entry.find('@')) != std::string::npos;) {
			size_t end = entry.find('@', at + 1);
			if (end == std::string::npos)
				break;
			entry.replace(at, end + 1 - at, "fenetre-verte");
		}
		std::string path = dir + "/applications/" + fs::path(FV_DESKTOP_ENTRY).stem().string();
		FILE *f = failed ? nullptr : fopen(path.c_str(), "w");
		if (!f || entry.empty()) {
			*error = "cannot install the desktop entry for KWin in " + dir + (failed ? ": " + failed.message() : "");
			if (f)
				fclose(f);
			return false;
		}
		fputs(entry.c_str(), f);
		return fclose(f) == 0;
	}
	// KWin 5 takes --scale as it is; KWin 6 makes its output that much
	// larger but keeps scale 1 until Plasma's settings tool sets it.
	bool Scale(std::string *error)
	{
		std::error_code failed;
		if (std::filesystem::exists("/usr/lib/" FV_LIBRARY_ARCHITECTURE "/libkwin.so.5", failed))
			return true;
		if (FindOnPath("kscreen-doctor").empty()) {
			*error = "kscreen-doctor is missing (package libkscreen-bin): without it this KWin keeps scale 1";
			return false;
		}
		ChildOptions options;
		options.argv = {"kscreen-doctor", "output.1.scale." + std::to_string(scale_)};
		options.setenv = WaylandEnvironment(compositor_);
		options.setenv.push_back({"DBUS_SESSION_BUS_ADDRESS", bus_.address});
		options.setenv.push_back({"QT_QPA_PLATFORM", "wayland"});
		Child child;
		if (RunToEnd(options, 20000, &child, error) && ExitCode(child) == 0)
			return true;
		*error = "kscreen-doctor did not set scale " + std::to_string(scale_) + ": " + child.out + child.err + *error;
		return false;
	}

	bool breeze_;
	XServer xvfb_;
	Display *output_ = nullptr;
	std::unique_ptr<FakeInput> input_;
};

} // namespace

std::unique_ptr<Session> MakeKwinSession(const SessionKind &kind)
{
	return std::make_unique<KwinSession>(kind, false);
}

std::unique_ptr<Session> MakeKwinBreezeSession(const SessionKind &kind)
{
	return std::make_unique<KwinSession>(kind, true);
}

std::string KwinBreezeMissing()
{
	if (FindOnPath("kwin_wayland").empty())
		return "kwin_wayland is not installed (make test installs it where the release has it)";
	return BreezeInstalled() ? "" : "kwin-style-breeze is not installed";
}

} // namespace fv
