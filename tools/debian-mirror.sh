#!/bin/sh
# Prints the URI of the Debian archive that this machine's apt uses: the one
# it fetches its own release from, or with "security" its release's security
# updates from. apt itself reads both kinds of sources files. Without such an
# entry, Debian's default URIs.
#   debian-mirror.sh [security]
set -eu
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
suite=$codename${1:+-$1}
uri=$(apt-get indextargets --no-release-info --format '$(RELEASE) $(SITE)' 2>/dev/null |
	awk -v s="$suite" '$1 == s { print $2; exit }')
echo "${uri:-http://deb.debian.org/debian${1:+-$1}}"
