#!/bin/sh
# Runs make with the arguments given (test CMAKE_FLAGS=..., say) on Debian 13:
# in a fresh minimal root made with debootstrap from the Debian archive this
# machine's apt uses, on a fresh clone of this tree's HEAD commit (uncommitted
# changes are left out), as root and with no display. The root runs in private
# mount and PID namespaces, so none of its mounts or processes outlive the run,
# and is removed at exit, whatever the outcome. Needs root.
#   debian13.sh MAKE-ARGUMENTS...
set -eu
suite=trixie

if [ "${1-}" = --inside ]; then
	# PID 1 of the namespaces: the mounts the tests need, then make.
	root=$2
	shift 2
	mount -t proc proc "$root/proc"
	mount -t sysfs -o ro sysfs "$root/sys"
	mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
	mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
	mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
	mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
	chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
		CI="${CI-}" FV_INSTALL_TESTS=1 \
		sh -c '. /etc/os-release
			echo "On $NAME $(cat /etc/debian_version) ($VERSION_CODENAME): make $*"
			cd /root/fenetre-verte && make "$@"' sh "$@"
	exit
fi

[ "$(id -u)" = 0 ] || { echo "debian13.sh: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/deps.sh debootstrap git
mirror=${DEBIAN_MIRROR:-$(tools/debian-mirror.sh)}
security=$(tools/debian-mirror.sh security)

root=$(mktemp -d /var/tmp/fenetre-verte-debian13.XXXXXX)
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
log=build/debian13.log
mkdir -p build
echo "Making a Debian 13 ($suite) root in $root from $mirror (log: $log)"
if ! debootstrap --variant=minbase --include=$include "$suite" "$root" "$mirror" >"$log" 2>&1; then
	tail -n 40 "$log" >&2
	exit 1
fi
rm -f "$root/etc/apt/sources.list"
cat >"$root/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.pgp

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.pgp
SOURCES
cp /etc/hosts "$root/etc/hosts"

git clone -q --no-checkout "$top" "$root/root/fenetre-verte"
git -C "$root/root/fenetre-verte" checkout -q --detach "$commit"
rm "$root/gitconfig"
echo "Cloned $commit"

unshare --mount --propagation private --pid --kill-child "$top/tools/debian13.sh" --inside "$root" "$@"
