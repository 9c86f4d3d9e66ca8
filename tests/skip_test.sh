#!/bin/sh
# The rule the tests skip by (tools/deps.sh --may-skip): outside CI a test
# may always skip; where CI=true, only for a package the release lacks, never
# for one it has nor for one of make test's own.
#   skip_test.sh DEPS BUILD
set -u
deps=$1
export BUILD=$2
failed=0
# Expects the status (0: may skip) for CI's value and the package.
expect() {
	want=$1 ci=$2 package=$3
	why=$(CI=$ci "$deps" --may-skip "$package")
	got=$?
	if [ "$got" = "$want" ]; then
		echo "ok: CI=$ci --may-skip '$package': $got ($why)"
	else
		echo "FAILED: CI=$ci --may-skip '$package': $got, not $want ($why)"
		failed=1
	fi
}
expect 0 "" make
expect 0 "" ""
expect 0 false make
# make, which make test installs, is packaged by every release.
expect 1 true make
expect 1 true ""
# No Debian release has a package of this name.
expect 0 true fenetre-verte-no-such-package
exit $failed
