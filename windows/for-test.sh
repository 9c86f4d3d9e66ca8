#!/bin/sh
# Prepares what the Windows tests need: the cross build, then Wine where the
# release has it. What cannot be installed or fetched, or is not packaged, is
# written down as the reason the tests skip with (unavailable.txt for the
# build, wine-unavailable.txt for Wine) and this still succeeds; a build
# that fails with everything at hand fails.
#   for-test.sh  (with MAKE, WINDOWS_BUILD, WIN_SDL, WIN_SDL_WORK, JOBS from windows.mk)
set -u
build=$WINDOWS_BUILD
mkdir -p "$build"
rm -f "$build/unavailable.txt" "$build/wine-unavailable.txt"

# Runs "$@"; on failure writes the headline and the command's stderr to $file.
note_failure() {
	file=$1 headline=$2
	shift 2
	if "$@" 2>"$build/prepare.err"; then
		return 0
	fi
	cat "$build/prepare.err" >&2
	{ echo "$headline"; cat "$build/prepare.err"; } >"$file"
	return 1
}

if note_failure "$build/unavailable.txt" "the mingw-w64 toolchain could not be installed:" \
	$MAKE --no-print-directory windows-deps; then
	rc=0
	test -f "$WIN_SDL/.complete" || windows/build-sdl.sh "$WIN_SDL" "$WIN_SDL_WORK" "$JOBS" || rc=$?
	case $rc in
	0) $MAKE --no-print-directory windows-build || exit 1 ;;
	3) echo "Debian 12's libsdl1.2 source could not be fetched to build SDL.dll" >"$build/unavailable.txt" ;;
	*) exit 1 ;;
	esac
fi
# Not every release has Wine: apt says, before the i386 architecture is added for it.
if tools/deps.sh --has wine; then
	note_failure "$build/wine-unavailable.txt" "Wine could not be installed:" \
		$MAKE --no-print-directory windows-wine-deps
else
	echo "Wine is not packaged in $(. /etc/os-release && echo "$PRETTY_NAME" | sed 's| GNU/Linux||')" \
		>"$build/wine-unavailable.txt"
fi

for file in "$build/unavailable.txt" "$build/wine-unavailable.txt"; do
	if [ -f "$file" ]; then
		echo "Windows tests will skip: $(cat "$file")"
	fi
done
rm -f "$build/prepare.err"
exit 0
