#!/bin/sh
# Installs whichever of the Debian packages named on the command line are
# missing; those after --optional only where this release's archive has them
# (apt has a candidate for them). With --arch A first, adds dpkg's foreign
# architecture A when it is missing; so does a name of another architecture,
# PACKAGE:A. Nothing installed is ever removed: an install that would remove a
# package (Debian 12's libsdl1.2-dev:arm64 replaces the amd64 one) fails
# instead. With --has PACKAGE, installs nothing and says by its status
# whether PACKAGE is installed or to be had (the skip rule, tools/skip.sh,
# asks it). As root it runs apt-get itself, otherwise through sudo; with
# neither it prints the commands to run and fails. apt's and dpkg's own output goes to build/apt.log (BUILD
# overrides build); its end is shown when the install fails. apt's lists are
# read as they are when updated in the last day, else updated first.
#   deps.sh [--arch A] PACKAGE... [--optional PACKAGE...]
#   deps.sh --has PACKAGE
set -e
arch=
has=
# Adds A to the architectures to add, unless dpkg has it already.
want_arch() {
	if [ "$(dpkg --print-architecture)" != "$1" ] && ! dpkg --print-foreign-architectures | grep -qx "$1"; then
		case " $arch " in *" $1 "*) ;; *) arch="${arch:+$arch }$1" ;; esac
	fi
}
case ${1-} in
--arch)
	want_arch "$2"
	shift 2
	;;
--has)
	has=$2
	shift 2
	set -- --optional "$has"
	;;
esac

installed() {
	dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qx installed
}
candidate() {
	apt-cache policy "$1" 2>/dev/null | awk '$1 == "Candidate:" { print $2; exit }' | grep -qvx '(none)'
}
missing=
optional=
for p in "$@"; do
	case $p in
	--optional) optional=- && continue ;;
	*:*) [ -n "$has" ] || want_arch "${p#*:}" ;;
	esac
	installed "$p" || if [ -n "$optional" ]; then optional="$optional $p"; else missing="$missing $p"; fi
done
optional=${optional#-}
[ -n "$arch$missing$optional" ] || exit 0

if [ "$(id -u)" = 0 ]; then
	sudo=
elif command -v sudo >/dev/null 2>&1; then
	sudo=sudo
else
	sudo=none
fi
log=${BUILD:-build}/apt.log
# env carries the variable through sudo; other apt and dpkg runs get ten
# minutes to let go of their locks.
apt="$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600"
# Runs apt with the headline given, its output into the log, its end shown on failure.
logged() {
	headline=$1
	shift
	mkdir -p "$(dirname "$log")"
	start=1
	[ ! -f "$log" ] || start=$(($(wc -l <"$log") + 1))
	if ! { echo "=== $(date '+%F %T') $headline" && "$@"; } </dev/null >>"$log" 2>&1; then
		echo "$headline failed; the end of $log:" >&2
		tail -n +"$start" "$log" | tail -n 40 >&2
		exit 1
	fi
}

# What is installed at once is decided on fresh lists; what is only looked for
# is too, when the lists are old and they can be updated.
if [ "$sudo" != none ] && { [ -n "$arch$missing" ] ||
	[ -z "$(find /var/lib/apt/lists/partial -maxdepth 0 -mmin -1440 2>/dev/null)" ]; }; then
	[ -n "$arch$missing" ] || echo "Updating apt's lists to look for$optional (its output: $log)"
	logged "Updating apt's lists${arch:+ with the $arch architecture}" \
		sh -c "for a in $arch; do $sudo dpkg --add-architecture \$a || exit; done && $apt update"
fi
found=
absent=
for p in $optional; do
	if candidate "$p"; then found="$found $p"; else absent="$absent $p"; fi
done
if [ -n "$has" ]; then
	[ -n "$found" ]
	exit
fi
missing=$missing$found
[ -n "$arch$missing" ] || exit 0

if [ "$sudo" = none ]; then
	echo "Missing:${arch:+ the $arch architecture}$missing" >&2
	echo "Install as root with:" >&2
	for a in $arch; do echo "  dpkg --add-architecture $a" >&2; done
	echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
	exit 1
fi
what="${arch:+the $arch architecture and}$missing"
what=${what# }
note=
[ -z "$absent" ] || note="; not in this release's archive:$absent"
echo "Installing $what with apt-get (its output: $log)$note"
logged "Installing $what" $apt install -y --no-install-recommends --no-remove $missing
echo "Installed $what"
