#!/bin/sh
# Prepares what the Windows tests need: the cross build (windows/build.sh),
# then Wine where the release has it. What cannot be installed or fetched, or
# is not packaged, is written down in BUILD as the reason the tests skip with
# (unavailable.txt for the whole build, sdl12-compat-unavailable.txt for that
# DLL set, wine-unavailable.txt for Wine) and this still succeeds; a build
# that fails with everything at hand fails.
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

# Runs "$@"; on failure writes the headline and the command's stderr to $file.
note_failure() {
	file=$1 headline=$2
	shift 2
	if "$@" 2>"$build/prepare.err"; then
		return 0
	fi
	cat "$build/prepare.err" >&2
	{ echo "$headline"; cat "$build/prepare.err"; } >"$file"
	return 1
}

if note_failure "$build/unavailable.txt" "the mingw-w64 toolchain could not be installed:" \
	tools/deps.sh $build_pkgs; then
	rc=0
	windows/build.sh "$build" "$sources" "$jobs" "$@" || rc=$?
	case $rc in
	0 | 4) ;;
	3) echo "Debian 12's libsdl1.2 source could not be fetched to build SDL.dll" >"$build/unavailable.txt" ;;
	*) exit 1 ;;
	esac
fi
# Not every release has Wine: apt says, before the i386 architecture is added for it.
if tools/deps.sh --has wine; then
	note_failure "$build/wine-unavailable.txt" "Wine could not be installed:" \
		tools/deps.sh --arch i386 $wine_pkgs
else
	echo "Wine is not packaged in $(. /etc/os-release && echo "$PRETTY_NAME" | sed 's| GNU/Linux||')" \
		>"$build/wine-unavailable.txt"
fi

for file in "$build/unavailable.txt" "$build/sdl12-compat-unavailable.txt" "$build/wine-unavailable.txt"; do
	if [ -f "$file" ]; then
		echo "Windows tests will skip: $(cat "$file")"
	fi
done
rm -f "$build/prepare.err"
exit 0
