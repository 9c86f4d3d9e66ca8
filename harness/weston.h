// Headless weston, with XWayland when asked.
#pragma once

#include <string>

#include "compositor.h"

namespace fv {

// Starts it and waits until it accepts clients (and, with XWayland, listens
// on its X display).
bool StartWeston(Compositor *compositor, bool xwayland, std::string *error);

} // namespace fv
