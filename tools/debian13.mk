# make test-debian13: make test again, on Debian 13, in a fresh root built
# with debootstrap from a clone of HEAD (tools/debian13.sh). Needs root.
.PHONY: test-debian13

test-debian13:
	@tools/debian13.sh test CMAKE_FLAGS="$(CMAKE_FLAGS)"
