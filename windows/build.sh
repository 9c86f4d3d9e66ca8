#!/bin/sh
# Builds the Windows program and its zips into BUILD: each SDL 1.2 for Windows
# first, while it is missing (SDL 1.2.15, and sdl12-compat over SDL2 from
# SOURCES), then the program with CMake and the zips with CPack.
#   build.sh BUILD SOURCES JOBS [CMAKE-ARGUMENTS...]
# Exits with 3 when SDL 1.2.15 cannot be fetched, and nothing is built; after
# building the rest, with 4 when sdl12-compat's release is not in SOURCES, 5
# when SDL2's source cannot be fetched, the reason in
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

# Each set is built once, and again when its script, the toolchain file or
# what else it reads here has changed since: PREFIX/.complete, written last,
# holds their checksum.
recipe() {
	(cd "$here" && cat "$@" mingw-i686.cmake) | sha256sum
}
# Whether STAMP holds the checksum of SCRIPT and the toolchain file.
current() {
	stamp=$1
	shift
	recipe "$@" | cmp -s - "$stamp"
}
current "$sdl/.complete" build-sdl.sh || {
	"$here/build-sdl.sh" "$sdl" "$build/sdl/work" "$jobs" && recipe build-sdl.sh >"$sdl/.complete"
} || exit
compat_rc=0
if ! current "$compat/.complete" build-sdl12-compat.sh sdl12-compat-version; then
	"$here/build-sdl12-compat.sh" "$compat" "$build/sdl12-compat/work" "$sources" "$jobs" 2>"$build/sdl12-compat.err" &&
		recipe build-sdl12-compat.sh sdl12-compat-version >"$compat/.complete" || compat_rc=$?
	cat "$build/sdl12-compat.err" >&2
	case $compat_rc in
	0) ;;
	3 | 5)
		mv "$build/sdl12-compat.err" "$build/sdl12-compat-unavailable.txt"
		[ $compat_rc = 5 ] || compat_rc=4
		;;
	*) exit "$compat_rc" ;;
	esac
	rm -f "$build/sdl12-compat.err"
fi
[ $compat_rc = 0 ] || compat=

# The cache of a tree configured with another toolchain file keeps that
# file's flags: such a tree is configured afresh.
fresh=
current "$build/.configured" build.sh || fresh=--fresh
cd "$here/.." &&
	cmake $fresh --log-level=NOTICE -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-i686.cmake" \
		-DFV_SDL_PREFIX="$sdl" -DFV_SDL12_COMPAT_PREFIX="$compat" -DCMAKE_BUILD_TYPE=Release \
		-DBUILD_TESTING=OFF -DCMAKE_INSTALL_BINDIR=. "$@" &&
	recipe build.sh >"$build/.configured" &&
	cmake --build "$build" -j "$jobs" &&
	rm -f "$build"/*.zip &&
	(cd "$build" && cpack -G ZIP) || exit 1
exit $compat_rc
