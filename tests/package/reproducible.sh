#!/bin/sh
# Builds the Debian package (deb: make package) or the Windows zips (windows:
# make windows-build) twice, from two copies of the source tree at paths of
# different names and depths, one after the other, and checks that both
# builds give the same bytes. Each copy is a clone of the tree's repository
# with the tree's own files laid over it: both build what the tree holds, and
# date it by its commit. Where the files differ, diffoscope shows how. For
# the Windows zips, whose build takes minutes (SDL's DLLs are built from
# source), an earlier build of the tree itself, in EARLIER (make test's, at
# the tree's own path), stands for the first when it holds the zips.
#   reproducible.sh deb|windows SOURCE WORKDIR JOBS [WIN_SOURCES [EARLIER]]
# Exits with 77 (skipped) when sdl12-compat's release is not in WIN_SOURCES,
# and when the Windows toolchain is missing where the rule lets a test skip
# (tools/skip.sh); it fails where it does not.
set -u
kind=$1
source=$2
work=$3
jobs=$4
win_sources=${5:-}
earlier=${6:-}

case $kind in
deb) outputs=build/*.deb ;;
windows)
	"$source/windows/build-sdl12-compat.sh" --missing "$win_sources" && exit 77
	command -v i686-w64-mingw32-g++-win32 >/dev/null || {
		"$source/tools/skip.sh" skip-or-fail g++-mingw-w64-i686 \
			"i686-w64-mingw32-g++-win32 is not installed (make windows-deps)" && exit 77
		exit 1
	}
	outputs=build-windows/*.zip
	;;
*) echo "reproducible.sh: deb or windows, not $kind" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work"
copy() {
	mkdir -p "$1"
	if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
		git clone -q --no-checkout "$source" "$1" || exit 1
		# Tracked files the tree has deleted are left out, as in the tree.
		git -C "$source" ls-files -z --cached --others --exclude-standard |
			(cd "$source" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
			tar -xf - -C "$1" || exit 1
	else
		(cd "$source" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$1" || exit 1
	fi
}

build() {
	dir=$1
	copy "$dir"
	echo "Building $kind in $dir"
	if [ "$kind" = deb ]; then
		make -C "$dir" package JOBS="$jobs" >"$dir.log" 2>&1
	else
		make -C "$dir" windows-build JOBS="$jobs" WIN_SOURCES="$win_sources" >"$dir.log" 2>&1
	fi
	rc=$?
	[ $rc = 0 ] || { tail -n 30 "$dir.log"; echo "the build in $dir failed ($rc); its log: $dir.log"; exit 1; }
}

one=$work/one/fenetre-verte
two=$work/second/copy/fv
if [ "$kind" = windows ] && [ -n "$earlier" ] && ls "$earlier"/*.zip >/dev/null 2>&1; then
	# The comparison reads $one/build-windows/*.zip.
	mkdir -p "$one"
	ln -s "$(cd "$earlier" && pwd)" "$one/build-windows"
	echo "The first build: $earlier"
else
	build "$one"
fi
# At least a second later than the first, whatever the build's speed: a
# time stamp left in the files then differs.
sleep 1
build "$two"

rc=0
found=0
for file in "$one"/$outputs; do
	[ -f "$file" ] || continue
	found=1
	other=$two/${file#"$one"/}
	if cmp -s "$file" "$other"; then
		echo "same: ${file#"$one"/} ($(wc -c <"$file") bytes)"
		continue
	fi
	rc=1
	echo "DIFFERENT: $file and $other"
	if command -v diffoscope >/dev/null; then
		diffoscope --text - --max-text-report-size 20000 "$file" "$other"
	else
		cmp "$file" "$other"
	fi
done
[ $found = 1 ] || { echo "the first build made no $outputs"; exit 1; }
for file in "$two"/$outputs; do
	[ -f "$one/${file#"$two"/}" ] || { echo "only the second build made ${file#"$two"/}"; rc=1; }
done
[ $rc = 0 ] && rm -rf "$work"
exit $rc
