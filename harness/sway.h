// Headless sway (wlroots): started, asked through its IPC (swaymsg), and its
// output read back through wlroots' screencopy (grim).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "compositor.h"
#include "image.h"

namespace fv {

// Starts headless sway on the pixman renderer with one output, no bar, no
// swaybg, no XWayland, no borders and every window floating, and waits until
// it answers on its IPC socket. As root it runs as nobody: sway refuses root.
bool StartSway(Compositor *compositor, std::string *error);
// Runs swaymsg with the arguments (a command, or -t TYPE); true when sway
// accepted it. *reply gets its output.
bool SwayMsg(const Compositor &compositor, const std::vector<std::string> &args, std::string *reply = nullptr);
// The process of the window with the keyboard focus in a tree as
// `swaymsg -t get_tree` writes it, at any depth, tiled or floating; -1 when
// the focus is on no window (an empty workspace, before the window maps) or
// the text is no tree.
pid_t FocusedPid(const std::string &tree);
// Waits until the process's window exists and sway has given it the keyboard
// focus (it asks for the focus once the window is there).
bool WaitForSwayFocus(const Compositor &compositor, pid_t pid, int timeout_ms);
// The whole output as the compositor shows it (grim). 8-bit channels.
bool CaptureOutput(const Compositor &compositor, Image *image, std::string *error);
// Polls the output until it shows the program's window, a rectangle of the
// fill colour of its size and no more of it, reading the program's output
// meanwhile; false at once if the program ends. *last gets the last capture,
// for a report when it never does.
bool WaitForWaylandWindowShowing(const Compositor &compositor, Child *program, int timeout_ms, Image *last);

} // namespace fv
