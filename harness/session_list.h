// session.cpp's table written out for those outside the harness: CTest's
// labels and bounds for each session's cases, and the docs' list.
#pragma once

#include <string>

namespace fv {

// CMake: FV_SESSION_LABELS_<name> (a list) and FV_SESSION_WINDOW_S_<name>
// (the room for the window, in whole seconds) for each session.
std::string SessionsForCMake();
// docs/testing.md's list of the sessions, a Markdown table.
std::string SessionsForDocs();

} // namespace fv
