// session.cpp's table written out for those outside the harness: CTest's
// labels and bounds for each session's cases, and the docs' list.
#pragma once

#include <string>

namespace fv {

// CMake: FV_SESSION_LABELS_<name> (a list) and FV_SESSION_WINDOW_S_<name>
// (the room for the window, in whole seconds) for each session.
std::string SessionsForCMake();
// docs/facts.md's list of the sessions, a Markdown table: what each can do
// to the program's window on X, on Wayland and on a console (the Session
// calls its Can bits let), its labels and the room for its window.
std::string SessionsForDocs();

} // namespace fv
