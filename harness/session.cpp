#include "session.h"

#include <cstddef>
#include <iterator>
#include <regex>
#include <sstream>

namespace fv {

namespace {

constexpr Side kAbsent = {false, 0};
constexpr Side Offered(Cans can)
{
	return {true, can};
}

[[maybe_unused]] std::string NotOnPath(const char *program)
{
	if (!FindOnPath(program).empty())
		return "";
	return std::string(program) + " is not installed (make test installs it where the release has it)";
}

// A session's maker, or what else the build has only with it, where the
// harness is built with its kind.
#if FV_HARNESS_WAYLAND
#define FV_WAYLAND(maker) maker
#else
#define FV_WAYLAND(maker) nullptr
#endif
#if FV_HARNESS_KWIN
#define FV_KWIN(maker) maker
#else
#define FV_KWIN(maker) nullptr
#endif
#if FV_HARNESS_MUTTER
#define FV_MUTTER(maker) maker
#else
#define FV_MUTTER(maker) nullptr
#endif
#if FV_HARNESS_CONSOLE
#define FV_CONSOLE(maker) maker
#else
#define FV_CONSOLE(maker) nullptr
#endif
#if FV_HARNESS_CONSOLE_ARM64
#define FV_CONSOLE_ARM64(maker) maker
#else
#define FV_CONSOLE_ARM64(maker) nullptr
#endif
constexpr char kWithoutWayland[] = "built without Wayland: libwayland-dev, libxkbcommon-dev, pkgconf";
constexpr char kWithoutKwin[] = "built without KWin: plasma-wayland-protocols, libglib2.0-dev";
constexpr char kWithoutMutter[] = "built without mutter: libglib2.0-dev";
constexpr char kWithoutConsole[] = "built without the console guest: qemu-system-x86, busybox-static, cpio, kmod";
constexpr char kWithoutConsoleArm64[] = "built without the arm64 console guest: qemu-system-arm, cpio, kmod";

// A row's enumerator and the name it is known by, from one word.
#define FV_SESSION(word) .name = k##word, .text = #word

// With no GPU, Mesa tries its hardware drivers first and writes each
// failure on stderr; a machine without one renders in software anyway.
constexpr const char *kSoftwareGl[] = {"LIBGL_ALWAYS_SOFTWARE=1", nullptr};

// Where a session has X and Wayland, the window is one or the other as the
// program's SDL picks (WindowIn). Only Xvfb, with no window manager, takes
// X's own input and sends events straight to the window; the desktops give
// keys through their seat. Weston gives its clients no screen capture nor a
// keyboard, and sends no close request to a Wayland window on command.
// mutter names its Wayland windows to no client (gnome-shell does). KWin
// draws no title bar where its decoration plugins are hidden; at scale 2
// the title bars' buttons are where no click is aimed, and an X window shows
// at half its size, where the harness looks for it whole.
//
// window_ms is the room for the program's window to show, from its start:
// on Xvfb, the program's own start; on a compositor, its start through Mesa
// and, for an X window, XWayland's (weston starts it on the first X
// client); on the desktops, each look at the output a screenshot (KWin) or
// a capture through PipeWire and GStreamer (mutter). Each is at least six
// times the longest the window took there on 2 cores running 6 cases at
// once.
constexpr Cans kXvfbCans = kReadPixels | kTypeEscape | kSendEscape | kCloseRequest | kWindowName | kXInput;
constexpr Cans kKwinCans = kReadPixels | kTypeEscape | kCloseRequest | kWindowName;
constexpr Cans kMutterCans = kReadPixels | kTypeEscape | kCloseRequest;
constexpr int kXvfbWindowMs = 10000, kCompositorWindowMs = 20000, kKwinWindowMs = 30000, kMutterWindowMs = 45000,
              kConsoleWindowMs = 120000;
constexpr SessionKind kTable[] = {
    {FV_SESSION(Xvfb), .about = "Xvfb at 16 bits, no window manager", .make = MakeXvfbSession,
     .x = Offered(kXvfbCans), .width = 640, .height = 480, .depth = 16, .window_ms = kXvfbWindowMs},
    // Desktops run at 24 bits: the program's 16-bit surface is converted.
    {FV_SESSION(Xvfb24), .about = "the same at 24 bits, as desktops run X", .make = MakeXvfbSession,
     .x = Offered(kXvfbCans), .width = 640, .height = 480, .depth = 24, .window_ms = kXvfbWindowMs},
    // Other X displays the program may meet: palettized, 15 and 30 bits a
    // pixel, and a desktop's reached remotely (no MIT-SHM, TCP).
    {FV_SESSION(Xvfb8), .about = "8 bits, palettized", .make = MakeXvfbSession, .x = Offered(kXvfbCans),
     .width = 640, .height = 480, .depth = 8, .window_ms = kXvfbWindowMs},
    {FV_SESSION(Xvfb15), .about = "15 bits", .make = MakeXvfbSession, .x = Offered(kXvfbCans), .width = 640,
     .height = 480, .depth = 15, .window_ms = kXvfbWindowMs},
    {FV_SESSION(Xvfb30), .about = "30 bits, deep colour", .make = MakeXvfbSession, .x = Offered(kXvfbCans),
     .width = 640, .height = 480, .depth = 30, .window_ms = kXvfbWindowMs},
    {FV_SESSION(Xvfb24NoShm), .about = "24 bits without MIT-SHM, as a remote display", .make = MakeXvfbSession,
     .x = Offered(kXvfbCans), .width = 640, .height = 480, .depth = 24, .variant = {false, false},
     .window_ms = kXvfbWindowMs},
    {FV_SESSION(Xvfb24Tcp), .about = "24 bits reached over TCP, at 127.0.0.1:N", .make = MakeXvfbSession,
     .x = Offered(kXvfbCans), .width = 640, .height = 480, .depth = 24, .variant = {true, true},
     .window_ms = kXvfbWindowMs},
    // As a display manager starts X: a client without the cookie is refused.
    {FV_SESSION(XvfbCookie), .about = "16 bits, admitting only clients with its cookie (XAUTHORITY)",
     .make = MakeXvfbSession, .x = Offered(kXvfbCans), .width = 640, .height = 480, .depth = 16,
     .variant = {true, false, true}, .window_ms = kXvfbWindowMs},
    {FV_SESSION(Sway), .about = "headless sway, Wayland only", .make = FV_WAYLAND(MakeSwaySession),
     .unbuilt = kWithoutWayland, .wayland = Offered(kReadPixels | kTypeEscape | kCloseRequest),
     .environment = kSoftwareGl, .labels = "wayland", .window_ms = kCompositorWindowMs},
    {FV_SESSION(WestonXwayland), .about = "headless weston with XWayland: Wayland and X11 at once",
     .make = FV_WAYLAND(MakeWestonSession), .unbuilt = kWithoutWayland, .x = Offered(kCloseRequest),
     .wayland = Offered(0), .environment = kSoftwareGl, .labels = "wayland", .window_ms = kCompositorWindowMs},
    // KWin's output is 640x480 in its units, whatever its scale.
    {FV_SESSION(Kwin), .about = "headless KWin, Plasma's compositor, Wayland only, no decoration plugin",
     .make = FV_KWIN(MakeKwinSession), .unbuilt = kWithoutKwin, .missing = [] { return NotOnPath("kwin_wayland"); },
     .wayland = Offered(kKwinCans), .width = 640, .height = 480, .environment = kSoftwareGl,
     .labels = "wayland;kde", .window_ms = kKwinWindowMs},
    {FV_SESSION(KwinXwayland), .about = "the same with the XWayland Plasma starts", .make = FV_KWIN(MakeKwinSession),
     .unbuilt = kWithoutKwin, .missing = [] { return NotOnPath("kwin_wayland"); }, .x = Offered(kKwinCans),
     .wayland = Offered(kKwinCans), .width = 640, .height = 480, .environment = kSoftwareGl,
     .labels = "wayland;kde", .window_ms = kKwinWindowMs},
    {FV_SESSION(KwinBreeze), .about = "KWin with Breeze's title bar", .make = FV_KWIN(MakeKwinBreezeSession),
     .unbuilt = kWithoutKwin, .missing = FV_KWIN(KwinBreezeMissing), .wayland = Offered(kKwinCans | kClickClose),
     .width = 640, .height = 480, .environment = kSoftwareGl, .labels = "wayland;kde",
     .window_ms = kKwinWindowMs},
    {FV_SESSION(KwinScale2), .about = "KWin at scale 2, no decoration plugin", .make = FV_KWIN(MakeKwinSession),
     .unbuilt = kWithoutKwin, .missing = [] { return NotOnPath("kwin_wayland"); }, .wayland = Offered(kKwinCans),
     .scale = 2, .width = 1280, .height = 960, .environment = kSoftwareGl, .labels = "wayland;kde",
     .window_ms = kKwinWindowMs},
    {FV_SESSION(KwinXwaylandScale2), .about = "KwinXwayland at scale 2", .make = FV_KWIN(MakeKwinSession),
     .unbuilt = kWithoutKwin, .missing = [] { return NotOnPath("kwin_wayland"); }, .x = Offered(0),
     .wayland = Offered(kKwinCans), .scale = 2, .width = 1280, .height = 960, .environment = kSoftwareGl,
     .labels = "wayland;kde", .window_ms = kKwinWindowMs},
    // mutter offers scale 2 on a virtual monitor of 1600x1200, not 640x480.
    {FV_SESSION(Mutter), .about = "headless mutter, GNOME's compositor, Wayland only",
     .make = FV_MUTTER(MakeMutterSession), .unbuilt = kWithoutMutter,
     .missing = [] { return NotOnPath("mutter"); }, .wayland = Offered(kMutterCans | kClickClose), .width = 640,
     .height = 480, .environment = kSoftwareGl, .labels = "wayland;gnome", .window_ms = kMutterWindowMs},
    {FV_SESSION(MutterXwayland), .about = "the same with the XWayland GNOME starts",
     .make = FV_MUTTER(MakeMutterSession), .unbuilt = kWithoutMutter,
     .missing = [] { return NotOnPath("mutter"); }, .x = Offered(kMutterCans | kWindowName | kClickClose),
     .wayland = Offered(kMutterCans | kClickClose), .width = 640, .height = 480, .environment = kSoftwareGl,
     .labels = "wayland;gnome", .window_ms = kMutterWindowMs},
    {FV_SESSION(MutterScale2), .about = "mutter at scale 2", .make = FV_MUTTER(MakeMutterSession),
     .unbuilt = kWithoutMutter, .missing = [] { return NotOnPath("mutter"); }, .wayland = Offered(kMutterCans),
     .scale = 2, .width = 1600, .height = 1200, .environment = kSoftwareGl, .labels = "wayland;gnome",
     .window_ms = kMutterWindowMs},
    {FV_SESSION(MutterXwaylandScale2), .about = "MutterXwayland at scale 2", .make = FV_MUTTER(MakeMutterSession),
     .unbuilt = kWithoutMutter, .missing = [] { return NotOnPath("mutter"); }, .x = Offered(0),
     .wayland = Offered(kMutterCans), .scale = 2, .width = 1600, .height = 1200, .environment = kSoftwareGl,
     .labels = "wayland;gnome", .window_ms = kMutterWindowMs},
    // Escape comes through the guest's keyboard (QMP's key events). On
    // virtio-gpu, SDL3's KMSDRM draws into ARGB8888 buffers, which the
    // screen does not take, and sets no mode, as for SDL's own bare loop
    // (unshown_test); with no display device, each SDL fails to start, with
    // its reason (startup_test). The guest is emulated: its boot comes
    // first, then the window. Its root goes without a desktop GL library, as
    // a minimal install does (SDL2 depends on none), which changes the
    // renderer SDL2 takes (expected/settings.def).
    {FV_SESSION(Console), .about = "a bare Linux console in a qemu guest, on virtio-gpu, without a desktop GL library",
     .make = FV_CONSOLE(MakeConsoleSession), .unbuilt = kWithoutConsole, .labels = "console",
     .window_ms = kConsoleWindowMs, .console = Offered(kReadPixels | kTypeEscape),
     .shows = [](Stack s) { return s != Stack::kSdl3; }, .device = ConsoleDevice::kVirtioGpu,
     .without = "libGL.so.1,libOpenGL.so.0"},
    // Mesa has no driver for bochs-display: its loader says so on the
    // program's stderr at each search, on every sdl12-compat stack, in
    // words of each release's Mesa.
    {FV_SESSION(ConsoleBochs), .about = "a bare Linux console in a qemu guest, on bochs-display", .make = FV_CONSOLE(MakeConsoleSession),
     .unbuilt = kWithoutConsole, .labels = "console", .window_ms = kConsoleWindowMs, .console = Offered(kReadPixels | kTypeEscape),
     .device = ConsoleDevice::kBochs, .library_lines = R"(pci id for fd [0-9]+: 1234:1111, driver \(null\)|kmsro: driver missing|)"
                       R"(MESA-LOADER: failed to open bochs-drm: .*|failed to load driver: bochs-drm)"},
    {FV_SESSION(ConsoleNoDisplay), .about = "the same with no display device at all",
     .make = FV_CONSOLE(MakeConsoleSession), .unbuilt = kWithoutConsole, .labels = "console", .window_ms = kConsoleWindowMs,
     .console = Offered(0), .device = ConsoleDevice::kNone},
    // A board that boots into the program: the arm64 build's tests run it
    // there (tests/arm/), in an emulated arm64 machine; its SDL stacks show
    // the window as on the x86 guest's virtio-gpu.
    {FV_SESSION(ConsoleArm64), .about = "a bare Linux console in an arm64 qemu guest, on virtio-gpu, for the arm64 program",
     .make = FV_CONSOLE_ARM64(MakeConsoleSession), .unbuilt = kWithoutConsoleArm64, .labels = "console",
     .window_ms = kConsoleWindowMs, .console = Offered(kReadPixels | kTypeEscape),
     .shows = [](Stack s) { return s != Stack::kSdl3; }, .device = ConsoleDevice::kVirtioGpu, .guest = "arm64"},
};

// Each row is at its enumerator's place: a row moved, missing or named
// after another's enumerator does not build.
constexpr bool InOrder()
{
	for (size_t i = 0; i < std::size(kTable); ++i)
		if (kTable[i].name != static_cast<SessionName>(i))
			return false;
	return std::size(kTable) == kSessionCount;
}
static_assert(InOrder(), "session.cpp's table has a row for each SessionName, in the enum's order");

// Each bit of Can as FV_CANS has it, in the order of the bits.
struct CanName {
	const char *call, *what;
};
constexpr CanName kCanNames[] = {
#define FV_CAN_NAME(name, call, what) {call, what},
    FV_CANS(FV_CAN_NAME)
#undef FV_CAN_NAME
};
static_assert(std::size(kCanNames) == kCanBits, "kCanNames has a name for each bit of Can");

int BitOf(Can what)
{
	int bit = 0;
	while (!(what & 1u << bit))
		++bit;
	return bit;
}

} // namespace

const SessionKind &KindOf(SessionName session)
{
	return kTable[session];
}

const char *NameOf(SessionName session)
{
	return kTable[session].text;
}

WindowKind WindowIn(SessionName session, Stack stack)
{
	const SessionKind *k = &KindOf(session);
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

bool Offers(SessionName session, Stack stack, Cans needs)
{
	WindowKind window = WindowIn(session, stack);
	if (window == WindowKind::kNone)
		return false;
	const SessionKind &k = KindOf(session);
	Cans can = window == WindowKind::kX ? k.x.can : window == WindowKind::kWayland ? k.wayland.can : k.console.can;
	return (can & needs) == needs;
}

bool OffersOnAnyStack(SessionName session, Cans needs)
{
	for (Stack stack : {Stack::kSdl12, Stack::kSdl2, Stack::kSdl3})
		if (Offers(session, stack, needs))
			return true;
	return false;
}

bool Runs(SessionName session, Stack stack, Cans needs)
{
	return KindOf(session).make && Offers(session, stack, needs);
}

bool RunsProgramOf(SessionName session, const std::string &arch)
{
	const SessionKind &k = KindOf(session);
	if (k.guest)
		return arch == k.guest;
	return !k.console.offered || arch.empty();
}

std::string ProgramStderr(SessionName session, const std::string &err)
{
	const char *pattern = KindOf(session).library_lines;
	if (!pattern)
		return err;
	const std::regex library(pattern);
	std::string own, line;
	std::istringstream lines(err);
	// The last line has no newline of its own: it is never taken out.
	while (std::getline(lines, line))
		if (lines.eof())
			own += line;
		else if (!std::regex_match(line, library))
			own += line + "\n";
	return own;
}

bool Session::OffersX11() const
{
	return kind_->x.offered;
}

void Session::Environment(ChildOptions *options) const
{
	Reach(options);
	for (const char *const *v = kind_->environment; v && *v; ++v) {
		std::string variable = *v;
		size_t equals = variable.find('=');
		options->setenv.push_back({variable.substr(0, equals), variable.substr(equals + 1)});
	}
}

const char *CanCall(Can bit)
{
	return kCanNames[BitOf(bit)].call;
}

bool Session::Refuse(Can what, std::string *error) const
{
	*error = Name() + " cannot " + kCanNames[BitOf(what)].what + " the program's " +
	         (kind_->console.offered ? "screen" : WindowIsWayland() ? "Wayland window" : "X window");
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
	const SessionKind &k = KindOf(name);
	if (!k.make) {
		*error = std::string(k.text) + " is not in this build (" + k.unbuilt + ")";
		return nullptr;
	}
	*error = k.missing ? k.missing() : "";
	if (!error->empty())
		return nullptr;
	std::unique_ptr<Session> session = k.make(k);
	session->kind_ = &k;
	return session;
}

} // namespace fv
