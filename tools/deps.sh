#!/bin/sh
# Installs whichever of the Debian packages named on the command line are
# missing; with --arch A first, adds dpkg's foreign architecture A when it is
# missing. As root it runs apt-get itself, otherwise through sudo; with neither
# it prints the commands to run and fails.
set -e
arch=
if [ "$1" = --arch ]; then
	arch=$2
	shift 2
	if [ "$(dpkg --print-architecture)" = "$arch" ] ||
		dpkg --print-foreign-architectures | grep -qx "$arch"; then
		arch=
	fi
fi
missing=
for p in "$@"; do
	dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
		missing="$missing $p"
done
[ -n "$arch$missing" ] || exit 0

if [ "$(id -u)" = 0 ]; then
	sudo=
elif command -v sudo >/dev/null 2>&1; then
	sudo=sudo
else
	echo "Missing:${arch:+ the $arch architecture}$missing" >&2
	echo "Install as root with:" >&2
	[ -z "$arch" ] || echo "  dpkg --add-architecture $arch" >&2
	echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
	exit 1
fi
if [ -n "$arch" ]; then
	echo "Adding the $arch architecture"
	$sudo dpkg --add-architecture "$arch"
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends $missing
