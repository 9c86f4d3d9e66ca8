#!/bin/sh
# Builds the second SDL 1.2 for 32-bit Windows, sdl12-compat's SDL.dll over
# SDL2.dll, and installs both into PREFIX: SDL2 from Debian 13's libsdl2
# source package with Debian's patches (the SDL2 that Debian 13 ships under
# this sdl12-compat), sdl12-compat from its upstream release in SOURCES, of
# the version in sdl12-compat-version beside this script, checked against
# SOURCES/SHA256SUMS first. WORKDIR holds the sources, the builds and
# build.log, the output of apt and of both builds: its end is shown when a
# step fails.
#   build-sdl12-compat.sh PREFIX WORKDIR SOURCES [JOBS]
#   build-sdl12-compat.sh --missing SOURCES
# Exits with 3 when the release is not in SOURCES, 5 when libsdl2's source
# cannot be fetched. With --missing, only says why the release is not in
# SOURCES, and fails when it is there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
compat=sdl12-compat-release-$(cat "$here/sdl12-compat-version")
# Why sdl12-compat's release is not in $1, or nothing (status 1) when it is.
missing() {
	[ ! -f "$1/$compat.tar.gz" ] || return 1
	echo "sdl12-compat's release $compat.tar.gz is not in $1: Debian's archive does not serve it; put the release tarball there, with its line in SHA256SUMS beside it (../shared/sources/ beside the project, or WIN_SOURCES=DIR)"
}
if [ "$1" = --missing ]; then
	missing "$2"
	exit
fi
prefix=$1
work=$2
sources=$3
jobs=${4:-1}
sdl2_version=2.32.4+dfsg-1

case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
case $work in /*) ;; *) work=$(pwd)/$work ;; esac
if missing "$sources" >&2; then
	exit 3
fi
(cd "$sources" && sha256sum --quiet --check --ignore-missing SHA256SUMS) >&2 &&
	grep -q " $compat.tar.gz\$" "$sources/SHA256SUMS" || {
	echo "build-sdl12-compat.sh: $sources/$compat.tar.gz does not match $sources/SHA256SUMS" >&2
	exit 1
}
rm -rf "$work" "$prefix"
mkdir -p "$work"
log=$work/build.log
logged() {
	"$@" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}
# Both for Windows the way the program is built, without the build's paths
# in the DLLs; SDL2 without its tests and static library, which nothing here
# uses.
cross() {
	name=$1
	shift
	logged cmake -S "$src" -B "$work/build-$name" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-i686.cmake" \
		-DFV_SDL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
		-DCMAKE_C_FLAGS="-ffile-prefix-map=$work=." "$@"
	logged cmake --build "$work/build-$name" -j "$jobs"
	logged cmake --install "$work/build-$name"
}

# sdl12-compat writes the date of its build into its DLL (__DATE__, __TIME__):
# the compiler writes SOURCE_DATE_EPOCH there instead, set to the date of
# each source, as Debian's own build would, so that two builds give the same
# files: of the Debian package's latest changelog entry, of the release's
# newest file.
echo "Building SDL2.dll from Debian 13 (trixie)'s libsdl2 $sdl2_version (log: $log)"
src=$("$here/debian-source.sh" trixie libsdl2 $sdl2_version "$work") || exit 5
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
cross sdl2 -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL_TESTS=OFF
cp "$src/LICENSE.txt" "$prefix/LICENSE-SDL2.txt"

echo "Building sdl12-compat's SDL.dll from $compat.tar.gz"
tar -xzf "$sources/$compat.tar.gz" -C "$work"
src=$work/$compat
SOURCE_DATE_EPOCH=$(find "$src" -type f -printf '%T@\n' | sort -n | tail -n 1 | cut -d. -f1)
cross sdl12-compat -DSDL12TESTS=OFF -DSDL12DEVEL=OFF -DSDL2_INCLUDE_DIR="$prefix/include/SDL2"
cp "$src/LICENSE.txt" "$prefix/LICENSE-sdl12-compat.txt"
echo "Built SDL.dll and SDL2.dll into $prefix"
