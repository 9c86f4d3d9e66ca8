// Drives fenetre-verte from outside: the program as a child process on
// pipes, a private X server and the requests a user's desktop would make,
// the window's pixels read back, and a headless Wayland compositor.
#pragma once

#include "image.h"
#include "process.h"
#include "procfs.h"
#include "session.h"
#include "x11.h"
#include "wayland.h"
