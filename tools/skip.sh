#!/bin/sh
# The rule a test skips by, and what a build notes it cannot provide.
# Outside CI a test that misses something may skip; where CI=true, only for a
# Debian package the release does not package: make test installs the rest,
# so their absence is a fault, as is that of what make test makes on every
# release (a PACKAGE of ""). The steps make test runs before the main build's
# tests (windows-for-test, web-for-test, arm-for-test) note in that build,
# under BUILD/unavailable/, one entry per part they could not provide (web,
# windows, windows-sdl12-compat, wine, arm64, armhf), its text the reason the
# tests skip with; tests/skip.h and tests/skip.py read them as this does.
#   skip.sh may-skip PACKAGE            status 0 where a test may skip; why on stdout
#   skip.sh skip-or-fail PACKAGE REASON the message; status 0 to skip, 1 to fail
#   skip.sh note BUILD WHAT [PACKAGE]   notes the reason read from stdin; with
#                                       PACKAGE, by the rule: fails where it may not skip
#   skip.sh clear BUILD WHAT...         removes the entries
#   skip.sh unavailable BUILD WHAT      the noted reason; status 1 where none
set -u
here=$(cd "$(dirname "$0")" && pwd)

# Whether the release packages PACKAGE (tools/deps.sh --has, whose apt-cache
# takes seconds), answered once per build, in BUILD/skip-rule/, while apt's
# lists and dpkg's database stay as they are.
packaged() {
	[ -n "${BUILD-}" ] || {
		"$here/deps.sh" --has "$1" >/dev/null
		return
	}
	stamp=$(stat -c %Y /var/lib/apt/lists /var/lib/dpkg/status 2>/dev/null | tr '\n' .)
	memo=$BUILD/skip-rule/$stamp/$1
	if rc=$(cat "$memo" 2>/dev/null); then
		return "$rc"
	fi
	rc=0
	"$here/deps.sh" --has "$1" >/dev/null || rc=1
	# Another test may be answering at the same time: each answer is whole.
	{
		[ -d "${memo%/*}" ] || { rm -rf "$BUILD/skip-rule" && mkdir -p "${memo%/*}"; }
		echo $rc >"$memo.$$" && mv "$memo.$$" "$memo"
	} 2>/dev/null
	return $rc
}

may_skip() {
	[ "${CI-}" = true ] || return 0
	release=$(. /etc/os-release && echo "$PRETTY_NAME" | sed 's| GNU/Linux||')
	if [ -z "$1" ]; then
		echo "make test installs it on every release, $release too: under CI=true its absence is a fault"
		return 1
	elif packaged "$1"; then
		echo "$release packages $1, which make test installs: under CI=true its absence is a fault"
		return 1
	fi
	echo "$release does not package $1"
}

skip_or_fail() {
	if why=$(may_skip "$1"); then
		printf '%s\n' "$2${why:+ ($why)}"
		return 0
	fi
	printf '%s\n' "$2: $why"
	return 1
}

case ${1-} in
may-skip)
	may_skip "$2"
	;;
skip-or-fail)
	skip_or_fail "$2" "$3"
	;;
note)
	reason=$(cat)
	if [ -z "$reason" ]; then
		echo "skip.sh note: no reason given for $3" >&2
		exit 2
	fi
	if [ $# -gt 3 ]; then
		BUILD=$2
		reason=$(skip_or_fail "$4" "$reason") || {
			printf '%s\n' "$reason" >&2
			exit 1
		}
	fi
	mkdir -p "$2/unavailable" && printf '%s\n' "$reason" >"$2/unavailable/$3" || exit 1
	echo "The $3 tests will skip: $reason"
	;;
clear)
	build=$2
	shift 2
	for what in "$@"; do
		rm -f "$build/unavailable/$what"
	done
	;;
unavailable)
	[ -f "$2/unavailable/$3" ] || exit 1
	printf '%s\n' "$(cat "$2/unavailable/$3")"
	;;
*)
	echo "skip.sh: may-skip, skip-or-fail, note, clear or unavailable, not '${1-}'" >&2
	exit 2
	;;
esac
