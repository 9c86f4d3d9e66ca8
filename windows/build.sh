#!/bin/sh
# Builds the Windows program and its zips into BUILD: each SDL 1.2 for Windows
# first, while it is missing (SDL 1.2.15, and sdl12-compat over SDL2 from
# SOURCES), then the program with CMake and the zips with CPack.
#   build.sh BUILD SOURCES JOBS [CMAKE-ARGUMENTS...]
# Exits with 3 when SDL 1.2.15 cannot be fetched, and nothing is built; with 4
# when sdl12-compat cannot be had, after building the rest, its reason in
# BUILD/sdl12-compat-unavailable.txt.
set -u
build=$1
sources=$2
jobs=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build" || exit 1
build=$(cd "$build" && pwd)
sdl=$build/sdl/prefix
compat=$build/sdl12-compat/prefix
rm -f "$build/sdl12-compat-unavailable.txt"

# A prefix from before the zip held the licence has no COPYING: built again.
{ test -f "$sdl/.complete" && test -f "$sdl/COPYING"; } || "$here/build-sdl.sh" "$sdl" "$build/sdl/work" "$jobs" || exit
compat_rc=0
if ! test -f "$compat/.complete"; then
	"$here/build-sdl12-compat.sh" "$compat" "$build/sdl12-compat/work" "$sources" "$jobs" 2>"$build/sdl12-compat.err" ||
		compat_rc=$?
	cat "$build/sdl12-compat.err" >&2
	case $compat_rc in
	0) ;;
	3) mv "$build/sdl12-compat.err" "$build/sdl12-compat-unavailable.txt"; compat_rc=4 ;;
	*) exit "$compat_rc" ;;
	esac
	rm -f "$build/sdl12-compat.err"
fi
[ $compat_rc = 0 ] || compat=

cd "$here/.." &&
	cmake --log-level=NOTICE -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-i686.cmake" \
		-DFV_SDL_PREFIX="$sdl" -DFV_SDL12_COMPAT_PREFIX="$compat" -DCMAKE_BUILD_TYPE=Release \
		-DBUILD_TESTING=OFF -DCMAKE_INSTALL_BINDIR=. "$@" &&
	cmake --build "$build" -j "$jobs" &&
	rm -f "$build"/*.zip &&
	(cd "$build" && cpack -G ZIP) || exit 1
exit $compat_rc
