// The Wayland side of the harness: compositors, sway's IPC and screen
// capture, weston, and a keyboard of our own.
#pragma once

#include "compositor.h"
#include "sway.h"
#include "virtual_keyboard.h"
#include "weston.h"
