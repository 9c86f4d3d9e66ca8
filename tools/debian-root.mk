# Make targets again on later Debian releases, each in a fresh root built with
# debootstrap from a clone of HEAD (tools/debian-root.sh; needs root):
#   make test-debian13                          make test on Debian 13 (trixie)
#   make test-debian-testing                    make test on Debian testing
#   make in-debian-testing ARGS="bench RUNS=3"  any make arguments (in-debian13 alike)
#   make in-debian12 ARGS="package ARCH=arm64"  Debian 12 (bookworm) alike, beside this machine
# What the run leaves that a user wants back (bench.md, the tests' LastTest.log,
# apt.log, sdl-implementations.txt and .tsv, the SDL.dll build's log) is copied
# beside debootstrap's log to $(BUILD)/debian-trixie/ or $(BUILD)/debian-testing/.
DEBIAN_ROOT = @BUILD=$(BUILD) tools/debian-root.sh

.PHONY: test-debian13 test-debian-testing in-debian12 in-debian13 in-debian-testing

test-debian13:
	$(DEBIAN_ROOT) trixie test CMAKE_FLAGS="$(CMAKE_FLAGS)"
test-debian-testing:
	$(DEBIAN_ROOT) testing test CMAKE_FLAGS="$(CMAKE_FLAGS)"
in-debian12:
	$(DEBIAN_ROOT) bookworm $(ARGS)
in-debian13:
	$(DEBIAN_ROOT) trixie $(ARGS)
in-debian-testing:
	$(DEBIAN_ROOT) testing $(ARGS)
