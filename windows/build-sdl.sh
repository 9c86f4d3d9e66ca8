#!/bin/sh
# Builds SDL 1.2 for 32-bit Windows from Debian 12's libsdl1.2 source package,
# whatever release this machine runs (later ones ship sdl12-compat instead),
# with Debian's patches, and installs it into PREFIX. WORKDIR holds the
# source and build.log, the output of apt, configure and make: its end is
# shown when a step fails.
#   build-sdl.sh PREFIX WORKDIR [JOBS]
# Exits with 3 when the source cannot be fetched.
set -eu
prefix=$1
work=$2
jobs=${3:-1}
host=i686-w64-mingw32
version=1.2.15+dfsg2-8
here=$(cd "$(dirname "$0")" && pwd)

case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
case $work in /*) ;; *) work=$(pwd)/$work ;; esac
rm -rf "$work" "$prefix"
mkdir -p "$work"
log=$work/build.log
logged() {
	"$@" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}
echo "Building SDL.dll from Debian 12 (bookworm)'s libsdl1.2 $version (log: $log)"
src=$("$here/debian-source.sh" bookworm libsdl1.2 $version "$work")
cd "$src"
# Without the build's paths in the DLL and SDLmain, and without the time of
# the link in the DLL's PE header, so that two builds give the same files.
logged ./configure --host=$host --prefix="$prefix" CC="$host-gcc -static-libgcc" \
	CFLAGS="-g -O2 -ffile-prefix-map=$work=." LDFLAGS="-Wl,--no-insert-timestamp"
logged make -j"$jobs"
logged make install
cp COPYING "$prefix/COPYING"
echo "Built SDL.dll into $prefix"
