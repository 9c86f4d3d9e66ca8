#!/bin/sh
# Adds the i386 architecture to dpkg when it is missing: as root directly,
# otherwise through sudo; with neither it prints the command and fails.
set -e
[ "$(dpkg --print-architecture)" = i386 ] && exit 0
dpkg --print-foreign-architectures | grep -qx i386 && exit 0
if [ "$(id -u)" = 0 ]; then
	sudo=
elif command -v sudo >/dev/null 2>&1; then
	sudo=sudo
else
	echo "The i386 architecture is missing. Add it as root with:" >&2
	echo "  dpkg --add-architecture i386 && apt-get update" >&2
	exit 1
fi
echo "Adding the i386 architecture"
# tools/deps.sh then updates the lists, as i386's packages are missing.
$sudo dpkg --add-architecture i386
