#include "session.h"

#include <X11/Xutil.h>

#if FV_HARNESS_KWIN
#include "desktop_session.h"
#endif

namespace fv {

namespace {

struct Kind {
	const char *name;
	std::unique_ptr<Session> (*make)();
	const char *needs = nullptr; // a program on PATH, where its tests skip without it
};

const Kind kKinds[] = {
	{"Xvfb", [] { return MakeXvfbSession(16); }},
	// Desktops run at 24 bits: the program's 16-bit surface is converted.
	{"Xvfb24", [] { return MakeXvfbSession(24); }},
#if FV_HARNESS_WAYLAND
	{"Sway", MakeSwaySession},
	{"WestonXwayland", [] { return MakeWestonSession(true); }},
#endif
#if FV_HARNESS_KWIN
	{"Kwin", [] { return MakeKwinSession(false); }, "kwin_wayland"},
	{"KwinXwayland", [] { return MakeKwinSession(true); }, "kwin_wayland"},
	{"KwinBreeze", MakeKwinBreezeSession, "kwin_wayland"},
	{"KwinScale2", MakeKwinScale2Session, "kwin_wayland"},
	{"KwinXwaylandScale2", MakeKwinXwaylandScale2Session, "kwin_wayland"},
#endif
#if FV_HARNESS_MUTTER
	{"Mutter", [] { return MakeMutterSession(false); }, "mutter"},
	{"MutterXwayland", [] { return MakeMutterSession(true); }, "mutter"},
	{"MutterScale2", [] { return MakeMutterSession(false, 2); }, "mutter"},
	{"MutterXwaylandScale2", [] { return MakeMutterSession(true, 2); }, "mutter"},
#endif
};

bool Refuse(Session &session, Can what, std::string *error)
{
	*error = session.Name() + ": " + session.Cannot(what);
	return false;
}

} // namespace

bool Session::Capture(Image *, std::string *error)
{
	return Refuse(*this, Can::kReadPixels, error);
}

bool Session::TypeEscape(bool, std::string *error)
{
	return Refuse(*this, Can::kTypeEscape, error);
}

bool Session::SendEscape(bool, std::string *error)
{
	return Refuse(*this, Can::kSendEscape, error);
}

bool Session::Close(std::string *error)
{
	return Refuse(*this, Can::kCloseRequest, error);
}

bool Session::WindowName(std::string *name, std::string *error)
{
	XClassHint hint = {nullptr, nullptr};
	if (!XDisplay() || !XWindow() || !XGetClassHint(XDisplay(), XWindow(), &hint)) {
		*error = Name() + ": " + (CannotName().empty() ? "no WM_CLASS on the window" : CannotName());
		return false;
	}
	*name = hint.res_class ? hint.res_class : "";
	XFree(hint.res_name);
	XFree(hint.res_class);
	return true;
}

bool Session::ClickClose(std::string *error)
{
	*error = CannotClickClose();
	return false;
}

std::string Session::CannotName() const
{
	return XWindow() != None ? "" : Name() + " tells no window's name here";
}

std::vector<std::string> SessionNames()
{
	std::vector<std::string> names;
	for (const Kind &k : kKinds)
		names.push_back(k.name);
	return names;
}

std::unique_ptr<Session> MakeSession(const std::string &name, std::string *error)
{
	for (const Kind &k : kKinds) {
		if (name != k.name)
			continue;
		if (k.needs && FindOnPath(k.needs).empty()) {
			*error = std::string(k.needs) + " is not installed (make test installs it where the release has it)";
			return nullptr;
		}
		return k.make();
	}
	*error = "no session " + name + " in this build" +
	         (FV_HARNESS_WAYLAND ? "" : " (built without Wayland: libwayland-dev, libxkbcommon-dev, pkgconf)");
	return nullptr;
}

} // namespace fv
