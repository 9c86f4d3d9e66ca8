#include "session.h"

#if FV_HARNESS_KWIN
#include "desktop_session.h"
#endif

namespace fv {

namespace {

// What a session offers of X11 or of Wayland: whether it does at all, and
// what it can do to the program's window there.
struct Side {
	bool offered;
	Cans can;
};
constexpr Side kAbsent = {false, 0};
constexpr Side Offered(Cans can)
{
	return {true, can};
}

// A session this harness was built with.
struct Kind {
	SessionName name;
	std::unique_ptr<Session> (*make)();
	// Why it cannot run here, e.g. its compositor is not installed; empty
	// when it can. Null: it needs nothing but the harness's own packages.
	std::string (*missing)();
	Side x, wayland;
	// The scale of its outputs: above 1, the program leaves SDL3 on Wayland
	// and sends SDL2 there.
	int scale = 1;
	// A console's screen, the program's alone, and the stacks that show the
	// window there (null: all).
	Side console = kAbsent;
	bool (*shows)(Stack) = nullptr;
};

[[maybe_unused]] std::string NotOnPath(const char *program)
{
	if (!FindOnPath(program).empty())
		return "";
	return std::string(program) + " is not installed (make test installs it where the release has it)";
}

// Where a session has X and Wayland, the window is one or the other as the
// program's SDL picks (WindowIn). Only Xvfb, with no window manager, takes
// X's own input and sends events straight to the window; the desktops give
// keys through their seat. Weston gives its clients no screen capture nor a
// keyboard, and sends no close request to a Wayland window on command.
// mutter names its Wayland windows to no client (gnome-shell does). KWin
// draws no title bar where its decoration plugins are hidden; at scale 2
// the title bars' buttons are where no click is aimed, and an X window shows
// at half its size, where the harness looks for it whole.
constexpr Cans kXvfbCans = kReadPixels | kTypeEscape | kSendEscape | kCloseRequest | kWindowName | kXInput;
const Kind kKinds[] = {
	{kXvfb, [] { return MakeXvfbSession(16); }, nullptr, Offered(kXvfbCans), kAbsent},
	// Desktops run at 24 bits: the program's 16-bit surface is converted.
	{kXvfb24, [] { return MakeXvfbSession(24); }, nullptr, Offered(kXvfbCans), kAbsent},
	// Other X displays the program may meet: palettized, 15 and 30 bits a
	// pixel, and a desktop's reached remotely (no MIT-SHM, TCP).
	{kXvfb8, [] { return MakeXvfbSession(8); }, nullptr, Offered(kXvfbCans), kAbsent},
	{kXvfb15, [] { return MakeXvfbSession(15); }, nullptr, Offered(kXvfbCans), kAbsent},
	{kXvfb30, [] { return MakeXvfbSession(30); }, nullptr, Offered(kXvfbCans), kAbsent},
	{kXvfb24NoShm, [] { return MakeXvfbSession(24, {false, false}); }, nullptr, Offered(kXvfbCans), kAbsent},
	{kXvfb24Tcp, [] { return MakeXvfbSession(24, {true, true}); }, nullptr, Offered(kXvfbCans), kAbsent},
#if FV_HARNESS_WAYLAND
	{kSway, MakeSwaySession, nullptr, kAbsent, Offered(kReadPixels | kTypeEscape | kCloseRequest)},
	{kWestonXwayland, MakeWestonSession, nullptr, Offered(kCloseRequest), Offered(0)},
#endif
#if FV_HARNESS_KWIN
	{kKwin, [] { return MakeKwinSession(false); }, [] { return NotOnPath("kwin_wayland"); }, kAbsent,
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kWindowName)},
	{kKwinXwayland, [] { return MakeKwinSession(true); }, [] { return NotOnPath("kwin_wayland"); },
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kWindowName),
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kWindowName)},
	{kKwinBreeze, MakeKwinBreezeSession, KwinBreezeMissing, kAbsent,
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kWindowName | kClickClose)},
	{kKwinScale2, MakeKwinScale2Session, [] { return NotOnPath("kwin_wayland"); }, kAbsent,
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kWindowName)},
	{kKwinXwaylandScale2, MakeKwinXwaylandScale2Session, [] { return NotOnPath("kwin_wayland"); }, Offered(0),
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kWindowName), 2},
#endif
#if FV_HARNESS_MUTTER
	{kMutter, [] { return MakeMutterSession(false); }, [] { return NotOnPath("mutter"); }, kAbsent,
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kClickClose)},
	{kMutterXwayland, [] { return MakeMutterSession(true); }, [] { return NotOnPath("mutter"); },
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kWindowName | kClickClose),
	 Offered(kReadPixels | kTypeEscape | kCloseRequest | kClickClose)},
	{kMutterScale2, [] { return MakeMutterSession(false, 2); }, [] { return NotOnPath("mutter"); },
	 kAbsent, Offered(kReadPixels | kTypeEscape | kCloseRequest)},
	{kMutterXwaylandScale2, [] { return MakeMutterSession(true, 2); }, [] { return NotOnPath("mutter"); },
	 Offered(0), Offered(kReadPixels | kTypeEscape | kCloseRequest), 2},
#endif
#if FV_HARNESS_CONSOLE
	// Escape comes through the guest's keyboard (QMP's key events). On
	// virtio-gpu, SDL3's KMSDRM finds no surface format and sets no mode;
	// with no display device, SDL 1.2.15 draws ASCII art on stdout, SDL2
	// runs unseen off-screen and SDL3 fails to start (startup_test).
	{kConsole, [] { return MakeConsoleSession(ConsoleDevice::kVirtioGpu); }, nullptr, kAbsent, kAbsent, 1,
	 Offered(kReadPixels | kTypeEscape), [](Stack s) { return s != Stack::kSdl3; }},
	// Mesa has no driver for bochs-display: its search for one goes to the
	// program's stderr on every sdl12-compat stack.
	{kConsoleBochs, [] { return MakeConsoleSession(ConsoleDevice::kBochs); }, nullptr, kAbsent, kAbsent, 1,
	 Offered(kReadPixels | kTypeEscape), [](Stack s) { return s == Stack::kSdl12; }},
	{kConsoleNoDisplay, [] { return MakeConsoleSession(ConsoleDevice::kNone); }, nullptr, kAbsent, kAbsent, 1,
	 Offered(0)},
#endif
};

const Kind *Find(SessionName name)
{
	for (const Kind &k : kKinds)
		if (k.name == name)
			return &k;
	return nullptr;
}

// What each bit of Can is, for a message, in the order of the bits.
const char *const kCanNames[] = {"read the pixels of", "type Escape into", "send Escape to", "send a close request to",
                                 "name", "click the title bar of", "send X input to"};

} // namespace

WindowKind WindowIn(SessionName session, Stack stack)
{
	const Kind *k = Find(session);
	if (!k)
		return WindowKind::kNone;
	if (k->console.offered)
		return !k->shows || k->shows(stack) ? WindowKind::kConsole : WindowKind::kNone;
	// SDL 1.2.15 has X11 only, SDL2 takes it whenever DISPLAY is set, and
	// the program sends SDL3 there too; but where a Wayland output's scale
	// is above 1, the program has SDL2 and SDL3 on Wayland.
	if (k->x.offered && (stack == Stack::kSdl12 || !k->wayland.offered || k->scale == 1))
		return WindowKind::kX;
	if (k->wayland.offered && stack != Stack::kSdl12)
		return WindowKind::kWayland;
	return WindowKind::kNone;
}

bool Runs(SessionName session, Stack stack, Cans needs)
{
	WindowKind window = WindowIn(session, stack);
	if (window == WindowKind::kNone)
		return false;
	const Kind &k = *Find(session);
	Cans can = window == WindowKind::kX ? k.x.can : window == WindowKind::kWayland ? k.wayland.can : k.console.can;
	return (can & needs) == needs;
}

const char *NameOf(SessionName session)
{
	static const char *const kNames[] = {
	    "Xvfb",       "Xvfb24",         "Xvfb8",        "Xvfb15",     "Xvfb30",
	    "Xvfb24NoShm", "Xvfb24Tcp",     "Sway",         "WestonXwayland",
	    "Kwin",       "KwinXwayland",   "KwinBreeze",   "KwinScale2",
	    "Mutter",     "MutterXwayland", "MutterScale2", "KwinXwaylandScale2", "MutterXwaylandScale2",
	    "Console",    "ConsoleBochs",   "ConsoleNoDisplay"};
	static_assert(sizeof kNames / sizeof *kNames == kConsoleNoDisplay + 1, "a name for each session");
	return kNames[session];
}

bool Session::OffersX11() const
{
	return Find(name_)->x.offered;
}

bool Session::Refuse(Can what, std::string *error) const
{
	int bit = 0;
	while (!(what & 1u << bit))
		++bit;
	*error = Name() + " cannot " + kCanNames[bit] + " the program's " +
	         (Find(name_)->console.offered ? "screen" : WindowIsWayland() ? "Wayland window" : "X window");
	return false;
}

bool Session::Capture(Image *, std::string *error)
{
	return Refuse(kReadPixels, error);
}

bool Session::TypeEscape(bool, std::string *error)
{
	return Refuse(kTypeEscape, error);
}

bool Session::SendEscape(bool, std::string *error)
{
	return Refuse(kSendEscape, error);
}

bool Session::Close(std::string *error)
{
	return Refuse(kCloseRequest, error);
}

bool Session::WindowName(std::string *, std::string *error)
{
	return Refuse(kWindowName, error);
}

bool Session::ClickClose(std::string *error)
{
	return Refuse(kClickClose, error);
}

std::string Session::ProgramMaps(const Child &program)
{
	return ReadFile("/proc/" + std::to_string(program.pid) + "/maps");
}

std::unique_ptr<Session> MakeSession(SessionName name, std::string *error)
{
	const Kind *k = Find(name);
	if (!k) {
		*error = std::string(NameOf(name)) + " is not in this build" +
		         (FV_HARNESS_WAYLAND ? "" : " (built without Wayland: libwayland-dev, libxkbcommon-dev, pkgconf)");
		return nullptr;
	}
	*error = k->missing ? k->missing() : "";
	if (!error->empty())
		return nullptr;
	std::unique_ptr<Session> session = k->make();
	session->name_ = name;
	return session;
}

} // namespace fv
