// Drives fenetre-verte from outside: the program as a child process, the
// sessions it runs in (a private X server, headless Wayland compositors) and
// what a user's desktop does there, the window's pixels read back.
#pragma once

#include "image.h"
#include "process.h"
#include "procfs.h"
#include "session.h"
#include "session_list.h"
#include "x11.h"
#include "wayland.h"
