#!/bin/sh
# Runs make with the arguments given (test CMAKE_FLAGS=..., bench RUNS=3, ...)
# on the Debian suite given (trixie, testing, sid, ...): in a fresh minimal
# root made with debootstrap from the Debian archive this machine's apt uses,
# on a fresh clone of this tree's HEAD commit (uncommitted changes are left
# out), as root and with no display. The root runs in private mount and PID
# namespaces, so none of its mounts or processes outlive the run, and is
# removed at exit, whatever the outcome; what make left that a user wants back
# (the bench's tables, the tests' log, apt's log, the SDL implementations
# found) is copied first to build/debian-SUITE/ here (BUILD overrides build),
# beside debootstrap's log, in place of an earlier run's. Downloaded packages
# are kept for the next run in /var/cache/fenetre-verte (FV_ROOT_CACHE
# overrides it). Needs root.
#   debian-root.sh SUITE MAKE-ARGUMENTS...
set -eu

if [ "${1-}" = --inside ]; then
	# PID 1 of the namespaces: the mounts the tests need, then make.
	root=$2 cache=$3
	shift 3
	mount -t proc proc "$root/proc"
	mount -t sysfs -o ro sysfs "$root/sys"
	mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
	mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
	mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
	mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
	mount --bind "$cache" "$root/var/cache/apt/archives"
	chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
		CI="${CI-}" FV_INSTALL_TESTS=1 \
		sh -c '. /etc/os-release
			echo "On $NAME $(cat /etc/debian_version) ($VERSION_CODENAME): make $*"
			cd /root/fenetre-verte && make "$@"
			rc=$?
			apt-get -qq autoclean >/dev/null 2>&1
			exit $rc' sh "$@"
	exit
fi

[ $# -ge 1 ] || { echo "usage: debian-root.sh SUITE MAKE-ARGUMENTS..." >&2; exit 2; }
suite=$1
shift
[ "$(id -u)" = 0 ] || { echo "debian-root.sh: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/deps.sh debootstrap git debian-archive-keyring
mirror=${DEBIAN_MIRROR:-$(tools/debian-mirror.sh)}
security=$(tools/debian-mirror.sh security)
# This debootstrap may be older than the suite: sid's script makes any later one.
script=
[ -e "/usr/share/debootstrap/scripts/$suite" ] || script=/usr/share/debootstrap/scripts/sid

out=${BUILD:-build}/debian-$suite
cache=${FV_ROOT_CACHE:-/var/cache/fenetre-verte}
case $cache in /*) ;; *) cache=$top/$cache ;; esac
# Only this run's files: what an earlier run left there goes.
rm -rf "$out"
mkdir -p "$out" "$cache/debootstrap" "$cache/apt-$suite/partial"
root=$(mktemp -d "/var/tmp/fenetre-verte-$suite.XXXXXX")
# mktemp makes it private; as the root's /, it must let every user in (the
# tests run sway as nobody).
chmod 755 "$root"
trap 'rm -rf --one-file-system "$root"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Through sudo, the tree belongs to another user, and git refuses to read it.
printf '[safe]\n\tdirectory = *\n' >"$root/gitconfig"
export GIT_CONFIG_GLOBAL="$root/gitconfig"
commit=$(git rev-parse HEAD)

# minbase has no CA certificates, which an https mirror needs.
include=make
case $mirror in https:*) include=$include,ca-certificates ;; esac
log=$out/debootstrap.log
echo "Making a Debian $suite root in $root from $mirror (log: $log)"
if ! debootstrap --variant=minbase --include=$include --cache-dir="$cache/debootstrap" \
	--keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
	"$suite" "$root" "$mirror" $script >"$log" 2>&1; then
	tail -n 40 "$log" >&2
	exit 1
fi
rm -f "$root/etc/apt/sources.list"
case $suite in
sid | unstable)
	suites=$suite security_suite= ;;
*)
	suites="$suite $suite-updates" security_suite=$suite-security ;;
esac
# Debian 12's keyring package names its file .gpg, later ones .pgp.
keyring=/usr/share/keyrings/debian-archive-keyring.pgp
[ -e "$root$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
	printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n' "$mirror" "$suites"
	printf 'Signed-By: %s\n' "$keyring"
	[ -z "$security_suite" ] ||
		printf '\nTypes: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
			"$security" "$security_suite" "$keyring"
} >"$root/etc/apt/sources.list.d/debian.sources"
# A release still without a number is testing or sid, whose Release files the
# archive serves past their Valid-Until; this root is thrown away anyway.
if ! (. "$root/etc/os-release" && [ -n "${VERSION_ID-}" ]); then
	echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99no-valid-until"
fi
# A throwaway root: dpkg need not sync each file it unpacks.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cp /etc/hosts "$root/etc/hosts"

git clone -q --no-checkout "$top" "$root/root/fenetre-verte"
git -C "$root/root/fenetre-verte" checkout -q --detach "$commit"
rm "$root/gitconfig"
# The sources the archive does not serve, where the clone finds them: beside it.
[ ! -d "$top/../shared/sources" ] || { mkdir -p "$root/root/shared" && cp -r "$top/../shared/sources" "$root/root/shared/"; }
echo "Cloned $commit"

rc=0
unshare --mount --propagation private --pid --kill-child \
	"$top/tools/debian-root.sh" --inside "$root" "$cache/apt-$suite" "$@" || rc=$?

# The build trees the arguments name, or make's defaults.
build=build windows=build-windows
for arg in "$@"; do
	case $arg in
	BUILD=*) build=${arg#BUILD=} ;;
	WINDOWS_BUILD=*) windows=${arg#WINDOWS_BUILD=} ;;
	esac
done
clone=$root/root/fenetre-verte
for file in "$clone/$build"/*.md "$clone/$build"/*.log "$clone/$build"/*.tsv \
	"$clone/$build"/sdl-implementations.txt "$clone/$build"/Testing/Temporary/LastTest*.log; do
	[ ! -f "$file" ] || cp "$file" "$out/"
done
file=$clone/$windows/sdl/work/build.log
[ ! -f "$file" ] || cp "$file" "$out/sdl-windows-build.log"
chown -R --reference=. "$out"
echo "Debian $suite: make $* ended with status $rc; its logs and results: $out/"
exit $rc
