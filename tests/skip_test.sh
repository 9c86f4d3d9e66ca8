#!/bin/sh
# The rule the tests skip by (tools/skip.sh), and the notes of what a build
# could not provide: outside CI a test may always skip; where CI=true, only
# for a package the release lacks, never for one it has nor for one of make
# test's own, and a step that cannot provide a part fails instead of noting
# it. Each row is answered by the three readers, tools/skip.sh, tests/skip.h
# (fv-skip-reader) and tests/skip.py, which must agree. The notes are made in
# BUILD itself under names no part has.
#   skip_test.sh SKIP-SH READER PYTHON BUILD
set -u
skip_sh=$1
reader=$2
python=$3
build=$4
skip_py=$(dirname "$0")/skip.py
export BUILD=$build FV_BUILD_DIR=$build
what=skip-test
failed=0
cleanup() { "$skip_sh" clear "$build" $what; }
trap cleanup EXIT

[ -n "$python" ] || echo "note: no python3, which every Python test needs: its reader is not checked"
# Runs the readers with the arguments under CI's value: each must end with
# the status wanted and say what the others say.
readers() {
	want=$1 ci=$2
	shift 2
	# The shell reader is told the build; the others know theirs.
	if [ "$1" = unavailable ]; then
		got=$(CI=$ci "$skip_sh" unavailable "$build" "$2" 2>&1)
	else
		got=$(CI=$ci "$skip_sh" "$@" 2>&1)
	fi
	status=$?
	row="CI=$ci $1 '$2'"
	if [ "$status" != "$want" ]; then
		echo "FAILED: $row: tools/skip.sh: status $status, not $want: $got"
		failed=1
		return
	fi
	for other in "$reader" ${python:+"$python $skip_py"}; do
		# shellcheck disable=SC2086
		answer=$(CI=$ci $other "$@" 2>&1)
		other_status=$?
		if [ "$other_status" != "$status" ] || [ "$answer" != "$got" ]; then
			echo "FAILED: $row: ${other##*/}: status $other_status ($answer), tools/skip.sh: $status ($got)"
			failed=1
			return
		fi
	done
	echo "ok: $row: $status ($got)"
}
# Whether a test that misses the package may skip (status 0) or fails (1).
rule() {
	want=$1 ci=$2 package=$3
	readers "$want" "$ci" skip-or-fail "$package" "the test's reason"
}
# Notes the part as a step does, for want of the package ("-": for what no
# release packages), then reads it back: noted (status 0) or refused (1).
note() {
	want=$1 ci=$2 package=$3
	cleanup
	reason=$(printf 'the step could not provide it:\nits last line  \n\n')
	if [ "$package" = - ]; then
		printf '%s\n\n' "$reason" | CI=$ci "$skip_sh" note "$build" $what >/dev/null 2>&1
	else
		printf '%s\n\n' "$reason" | CI=$ci "$skip_sh" note "$build" $what "$package" >/dev/null 2>&1
	fi
	readers "$want" "$ci" unavailable $what
	case $want$(CI=$ci "$skip_sh" unavailable "$build" $what) in
	0"$reason"*|1) ;;
	*) echo "FAILED: CI=$ci note for '$package': the reason is not noted as given"; failed=1 ;;
	esac
}
rule 0 "" make
rule 0 "" ""
rule 0 false make
# make, which make test installs, is packaged by every release.
rule 1 true make
rule 1 true ""
# No Debian release has a package of this name.
rule 0 true fenetre-verte-no-such-package
note 0 "" make
note 0 true -
note 0 true fenetre-verte-no-such-package
note 1 true make
note 1 true ""
exit $failed
