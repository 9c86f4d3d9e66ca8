#!/bin/sh
# Builds SDL 1.2 for 32-bit Windows from Debian's source package, with Debian's
# patches, and installs it into PREFIX. WORKDIR holds a private apt state, so
# the machine's sources and lists stay as they are.
#   build-sdl.sh PREFIX WORKDIR [JOBS]
# Exits with 3 when the source cannot be fetched.
set -eu
prefix=$1
work=$2
jobs=${3:-1}
host=i686-w64-mingw32
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
case $work in /*) ;; *) work=$(pwd)/$work ;; esac
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"

cat >"$work/apt/sources.list.d/debian-src.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES

apt_private() {
	apt-get -q \
		-o Dir::Etc::SourceList=/dev/null \
		-o Dir::Etc::SourceParts="$work/apt/sources.list.d" \
		-o Dir::State::Lists="$work/apt/lists" \
		-o Dir::Cache="$work/apt/cache" \
		-o APT::Sandbox::User="$(id -un)" \
		"$@"
}
apt_private update || exit 3
cd "$work"
apt_private source libsdl1.2 || exit 3
src=$(find . -maxdepth 1 -type d -name 'libsdl1.2-*' | head -n 1)
[ -n "$src" ] || { echo "build-sdl.sh: apt-get source unpacked nothing" >&2; exit 1; }
cd "$src"

# dpkg-source applies the series on unpacking; make sure all of it is in.
if [ -f debian/patches/series ]; then
	sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]].*//' debian/patches/series >../series.wanted
	if ! cmp -s ../series.wanted .pc/applied-patches 2>/dev/null; then
		echo "build-sdl.sh: Debian's patches were not all applied" >&2
		exit 1
	fi
fi

./configure --host=$host --prefix="$prefix" CC="$host-gcc -static-libgcc"
make -j"$jobs"
make install
# Written last: windows.mk builds SDL again only while this is missing.
touch "$prefix/.complete"
