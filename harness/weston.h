// Headless weston with XWayland.
#pragma once

#include <string>

#include "compositor.h"

namespace fv {

// Starts it and waits until it accepts clients and XWayland listens on its
// X display.
bool StartWeston(Compositor *compositor, std::string *error);

} // namespace fv
