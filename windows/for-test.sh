#!/bin/sh
# Prepares what the Windows tests need: the cross build (windows/build.sh),
# then Wine where the release has it. What the release does not package, and
# sdl12-compat's release when it is not in SOURCES, is written down in BUILD
# as the reason the tests skip with (unavailable.txt for the whole build,
# sdl12-compat-unavailable.txt for that DLL set, wine-unavailable.txt for
# Wine) and this still succeeds. So is what could not be installed or
# fetched, but where CI=true (tools/deps.sh --may-skip): there it fails, as
# does a build that fails with everything at hand.
#   for-test.sh BUILD SOURCES JOBS "BUILD-PACKAGES" "WINE-PACKAGES" [CMAKE-ARGUMENTS...]
set -u
build=$1
sources=$2
jobs=$3
build_pkgs=$4
wine_pkgs=$5
shift 5
mkdir -p "$build"
rm -f "$build/unavailable.txt" "$build/wine-unavailable.txt"

# Writes the reason, read from stdin, to FILE, and why the release lets the
# tests skip for want of PACKAGE (tools/deps.sh --may-skip; "" for what make
# test installs on every release); fails instead where it does not, and the
# script with it (the caller's exit where it runs in a pipeline).
unavailable() {
	file=$1 package=$2
	cat >"$build/prepare.err"
	if why=$(tools/deps.sh --may-skip "$package"); then
		{ cat "$build/prepare.err"; [ -z "$why" ] || echo "($why)"; } >"$file"
		return 0
	fi
	cat "$build/prepare.err" >&2
	echo "$why" >&2
	exit 1
}
# Runs PACKAGES' install, its stderr, after the headline, the reason in FILE
# when it fails.
install() {
	file=$1 headline=$2 package=$3
	shift 3
	tools/deps.sh "$@" 2>"$build/install.err" && return 0
	{ echo "$headline"; cat "$build/install.err"; } | unavailable "$file" "$package" || exit 1
	return 1
}

if install "$build/unavailable.txt" "the mingw-w64 toolchain could not be installed:" gcc-mingw-w64-i686 \
	$build_pkgs; then
	rc=0
	windows/build.sh "$build" "$sources" "$jobs" "$@" || rc=$?
	case $rc in
	0 | 4) ;;
	3) echo "Debian 12's libsdl1.2 source could not be fetched to build SDL.dll" |
		unavailable "$build/unavailable.txt" "" || exit 1 ;;
	5) unavailable "$build/sdl12-compat-unavailable.txt" "" <"$build/sdl12-compat-unavailable.txt" ;;
	*) exit 1 ;;
	esac
fi
# Not every release has Wine: apt says, before the i386 architecture is added for it.
if tools/deps.sh --has wine; then
	install "$build/wine-unavailable.txt" "Wine could not be installed:" wine --arch i386 $wine_pkgs
else
	echo "Wine is not packaged in $(. /etc/os-release && echo "$PRETTY_NAME" | sed 's| GNU/Linux||')" \
		>"$build/wine-unavailable.txt"
fi

for file in "$build/unavailable.txt" "$build/sdl12-compat-unavailable.txt" "$build/wine-unavailable.txt"; do
	if [ -f "$file" ]; then
		echo "Windows tests will skip: $(cat "$file")"
	fi
done
rm -f "$build/prepare.err" "$build/install.err"
exit 0
