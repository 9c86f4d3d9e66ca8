#!/bin/sh
# Runs the program in the foreground on the user's display: the X display, the
# Wayland compositor when the program's SDL speaks Wayland, or the screen
# itself on a virtual console with a DRM or framebuffer device. With none of
# them, runs it on a private Xvfb instead, saves a screenshot of its
# window, presses Escape after about two seconds and shows what it wrote.
set -e

x_reachable() {
	case "$DISPLAY" in
	"") return 1 ;;
	:*|unix:*)
		n=${DISPLAY#*:}
		n=${n%%.*}
		[ -S "/tmp/.X11-unix/X$n" ] ;;
	*) return 0 ;;
	esac
}

# libwayland's rules: an absolute WAYLAND_DISPLAY is the socket itself, any
# other is found in XDG_RUNTIME_DIR, which must be absolute.
wayland_reachable() {
	case "$WAYLAND_DISPLAY" in
	"") return 1 ;;
	/*) [ -S "$WAYLAND_DISPLAY" ] ;;
	*)
		case "$XDG_RUNTIME_DIR" in
		/*) [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] ;;
		*) return 1 ;;
		esac ;;
	esac
}

# SDL 1.2.15 has X11 only; sdl12-compat has whatever its SDL2 or SDL3 has,
# Wayland on Debian. Asked of the library the program loads, as it loads it.
sdl_speaks_wayland() {
	cmake --build "$BUILD" --target sdl-identify >/dev/null
	sdl=$(ldd "$BUILD/fenetre-verte" | awk '$1 == "libSDL-1.2.so.0" { print $3 }')
	[ -n "$sdl" ] && "$BUILD/tools/sdl-identify" "$sdl" 2>/dev/null | grep -q '^sdl12-compat '
}

# A virtual console (not a terminal window, nor ssh's) on a machine with a
# screen SDL can take: KMS/DRM for sdl12-compat's SDL, the framebuffer for
# SDL 1.2.15.
on_console() {
	case $(tty 2>/dev/null) in
	/dev/tty[0-9]*) ;;
	*) return 1 ;;
	esac
	for device in /dev/dri/card* /dev/fb0; do
		[ -e "$device" ] && return 0
	done
	return 1
}

if x_reachable || { wayland_reachable && sdl_speaks_wayland; } || on_console; then
	exec "$BUILD/fenetre-verte"
fi
tools/deps.sh $HARNESS_PKGS
$CONFIGURE >/dev/null
cmake --build "$BUILD" --target headless-run -j "$JOBS" >/dev/null
exec "$BUILD/tools/headless-run" "$BUILD/fenetre-verte" "$BUILD/screenshot.png"
