#!/bin/sh
# Prepares what the Windows tests need: the cross build (windows/build.sh),
# then Wine where the release has it. What the release does not package, and
# sdl12-compat's release when it is not in SOURCES, is noted in the main build
# (BUILD in the environment, build by default) as the reason the tests skip
# with (tools/skip.sh: windows for the whole build, windows-sdl12-compat for
# that DLL set, wine for Wine) and this still succeeds. So is what could not
# be installed or fetched, but where CI=true: there it fails, as does a build
# that fails with everything at hand.
#   [BUILD=MAIN-BUILD] for-test.sh WINDOWS-BUILD SOURCES JOBS "BUILD-PACKAGES" "WINE-PACKAGES" [CMAKE-ARGUMENTS...]
set -u
build=$1
sources=$2
jobs=$3
build_pkgs=$4
wine_pkgs=$5
shift 5
notes=${BUILD:-build}
mkdir -p "$build"
tools/skip.sh clear "$notes" windows windows-sdl12-compat wine

# Runs PACKAGES' install, its stderr, after the headline, the reason noted
# for WHAT when it fails; fails the script where the rule lets no test skip
# for want of PACKAGE.
install() {
	what=$1 headline=$2 package=$3
	shift 3
	tools/deps.sh "$@" 2>"$build/install.err" && return 0
	{ echo "$headline"; cat "$build/install.err"; } | tools/skip.sh note "$notes" "$what" "$package" || exit 1
	return 1
}

if install windows "the mingw-w64 toolchain could not be installed:" gcc-mingw-w64-i686 $build_pkgs; then
	rc=0
	windows/build.sh "$build" "$sources" "$jobs" "$@" || rc=$?
	case $rc in
	0) ;;
	3) echo "Debian 12's libsdl1.2 source could not be fetched to build SDL.dll" |
		tools/skip.sh note "$notes" windows "" || exit 1 ;;
	# sdl12-compat's release, which no Debian release packages, is not in SOURCES.
	4) tools/skip.sh note "$notes" windows-sdl12-compat <"$build/sdl12-compat-unavailable.txt" ;;
	5) tools/skip.sh note "$notes" windows-sdl12-compat "" <"$build/sdl12-compat-unavailable.txt" || exit 1 ;;
	*) exit 1 ;;
	esac
fi
# Not every release has Wine: apt says, before the i386 architecture is added for it.
if tools/deps.sh --has wine; then
	install wine "Wine could not be installed:" wine --arch i386 $wine_pkgs
else
	echo "Wine is not packaged in $(. /etc/os-release && echo "$PRETTY_NAME" | sed 's| GNU/Linux||')" |
		tools/skip.sh note "$notes" wine
fi
rm -f "$build/install.err"
exit 0
