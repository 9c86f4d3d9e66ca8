#!/bin/sh
# Builds SDL 1.2 for 32-bit Windows from Debian 12's libsdl1.2 source package,
# whatever release this machine runs (later ones ship sdl12-compat instead),
# with Debian's patches, and installs it into PREFIX. WORKDIR holds a private
# apt state, so the machine's sources and lists stay as they are, and
# build.log, the output of apt, configure and make: its end is shown when a
# step fails.
#   build-sdl.sh PREFIX WORKDIR [JOBS]
# Exits with 3 when the source cannot be fetched.
set -eu
prefix=$1
work=$2
jobs=${3:-1}
host=i686-w64-mingw32
suite=bookworm
version=1.2.15+dfsg2-8
mirror=${DEBIAN_MIRROR:-$("$(dirname "$0")/../tools/debian-mirror.sh")}
# Debian 13 names the keyring .pgp and keeps .gpg only as a link.
keyring=/usr/share/keyrings/debian-archive-keyring.pgp
[ -f "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg

case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
case $work in /*) ;; *) work=$(pwd)/$work ;; esac
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
: >"$work/apt/sources.list"
log=$work/build.log

cat >"$work/apt/sources.list.d/debian-src.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: $keyring
SOURCES

apt_private() {
	apt-get -q \
		-o Dir::Etc::SourceList="$work/apt/sources.list" \
		-o Dir::Etc::SourceParts="$work/apt/sources.list.d" \
		-o Dir::State::Lists="$work/apt/lists" \
		-o Dir::Cache="$work/apt/cache" \
		-o APT::Sandbox::User="$(id -un)" \
		"$@"
}
logged() {
	"$@" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}
echo "Building SDL.dll from Debian 12 ($suite)'s libsdl1.2 $version (log: $log)"
logged apt_private update || exit 3
cd "$work"
logged apt_private source "libsdl1.2=$version" || exit 3
src=libsdl1.2-${version%-*}
[ -d "$src" ] || { echo "build-sdl.sh: apt-get source unpacked no $src" >&2; exit 1; }
cd "$src"

# dpkg-source applies the series on unpacking; make sure all of it is in.
if [ -f debian/patches/series ]; then
	sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]].*//' debian/patches/series >../series.wanted
	if ! cmp -s ../series.wanted .pc/applied-patches 2>/dev/null; then
		echo "build-sdl.sh: Debian's patches were not all applied" >&2
		exit 1
	fi
fi

logged ./configure --host=$host --prefix="$prefix" CC="$host-gcc -static-libgcc"
logged make -j"$jobs"
logged make install
echo "Built SDL.dll into $prefix"
# Written last: windows.mk builds SDL again only while this is missing.
touch "$prefix/.complete"
