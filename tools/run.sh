#!/bin/sh
# Runs the program in the foreground on the user's display. With no display to
# reach, runs it on a private Xvfb instead, saves a screenshot of its window,
# presses Escape after about two seconds and shows what it wrote.
set -e

reachable() {
	case "$DISPLAY" in
	"") return 1 ;;
	:*|unix:*)
		n=${DISPLAY#*:}
		n=${n%%.*}
		[ -S "/tmp/.X11-unix/X$n" ] ;;
	*) return 0 ;;
	esac
}

if reachable; then
	exec "$BUILD/fenetre-verte"
fi
tools/deps.sh $HARNESS_PKGS
$CONFIGURE >/dev/null
cmake --build "$BUILD" --target headless-run -j "$JOBS" >/dev/null
exec "$BUILD/tools/headless-run" "$BUILD/fenetre-verte" "$BUILD/screenshot.png"
