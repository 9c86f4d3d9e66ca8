#!/bin/sh
# Installs whichever of the Debian packages named on the command line are
# missing; with --arch A first, adds dpkg's foreign architecture A when it is
# missing. As root it runs apt-get itself, otherwise through sudo; with neither
# it prints the commands to run and fails. apt's and dpkg's own output goes to
# build/apt.log (BUILD overrides build); its end is shown when the install fails.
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
	dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed ||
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

log=${BUILD:-build}/apt.log
mkdir -p "$(dirname "$log")"
start=1
[ ! -f "$log" ] || start=$(($(wc -l <"$log") + 1))
what="${arch:+the $arch architecture and}$missing"
what=${what# }
echo "Installing $what with apt-get (its output: $log)"
# env carries the variable through sudo; other apt and dpkg runs get ten
# minutes to let go of their locks.
apt="$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600"
if {
	echo "=== $(date '+%F %T') installing $what"
	{ [ -z "$arch" ] || $sudo dpkg --add-architecture "$arch"; } &&
		$apt update &&
		$apt install -y --no-install-recommends $missing
} </dev/null >>"$log" 2>&1; then
	echo "Installed $what"
else
	echo "Installing $what failed; the end of $log:" >&2
	tail -n +"$start" "$log" | tail -n 40 >&2
	exit 1
fi
