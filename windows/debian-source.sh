#!/bin/sh
# Fetches and unpacks a Debian source package into WORKDIR, through a private
# apt state there, so the machine's sources and lists stay as they are, and
# checks that dpkg-source applied all of Debian's patches. The output of apt
# goes to WORKDIR/build.log, whose end is shown when a step fails.
#   debian-source.sh SUITE PACKAGE VERSION WORKDIR
# Prints the unpacked directory. Exits with 3 when the source cannot be
# fetched.
set -eu
suite=$1
package=$2
version=$3
work=$4
mirror=${DEBIAN_MIRROR:-$("$(dirname "$0")/../tools/debian-mirror.sh")}
# Debian 13 names the keyring .pgp and keeps .gpg only as a link.
keyring=/usr/share/keyrings/debian-archive-keyring.pgp
[ -f "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg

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
		"$@" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}
apt_private update || exit 3
cd "$work"
apt_private source "$package=$version" || exit 3
# The directory is named after the upstream version, without Debian's
# revision and epoch.
upstream=${version%-*}
src=$work/$package-${upstream#*:}
[ -d "$src" ] || { echo "debian-source.sh: apt-get source unpacked no $src" >&2; exit 1; }

# dpkg-source applies the series on unpacking; make sure all of it is in.
if [ -f "$src/debian/patches/series" ]; then
	sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]].*//' "$src/debian/patches/series" >series.wanted
	if ! cmp -s series.wanted "$src/.pc/applied-patches" 2>/dev/null; then
		echo "debian-source.sh: Debian's patches to $package were not all applied" >&2
		exit 1
	fi
fi
echo "$src"
