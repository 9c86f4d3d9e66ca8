# ARM Linux, cross-built with Debian's crossbuild-essential
# (cmake/toolchain-arm64.cmake, cmake/toolchain-armhf.cmake) and run here
# under qemu-user:
#   make ARCH=arm64            the program, build-arm64/fenetre-verte
#   make package ARCH=armhf    build-armhf/fenetre-verte_1.0_armhf.deb
# It links that architecture's libSDL-1.2.so.0 (libsdl1.2debian:ARCH) by its
# file, and takes its headers from the native libsdl1.2-dev (Debian 12's
# amd64, arm64 and armhf packages ship the same ones): libsdl1.2-dev:ARCH
# would replace the native one on Debian 12 (it has no Multi-Arch), and
# brings some 80 ARM development packages of the SDL stack with it.
ARM_ARCHS  = arm64 armhf
ARM_BUILDS = $(ARM_ARCHS:%=build-%)

ifneq ($(ARCH),)
ifeq ($(filter $(ARCH),$(ARM_ARCHS)),)
$(error ARCH=$(ARCH): only arm64 and armhf are cross-built)
endif
ifneq ($(filter test run bench,$(MAKECMDGOALS)),)
$(error make $(filter test run bench,$(MAKECMDGOALS)) is for this machine's build: make test runs the ARM tests itself)
endif
BUILD_PKGS += crossbuild-essential-$(ARCH) libsdl1.2debian:$(ARCH)
CONFIGURE  += -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-$(ARCH).cmake
endif

.PHONY: arm-for-test arm-test-deps arm-test-build

# make test runs this before CTest: each ARM build with what the ARM tests
# need beside it (tests/arm/). Where this release packages no qemu-user or no
# cross toolchain, or they could not be installed, the reason the tests skip
# is noted as $(BUILD)'s entry for the architecture (tools/skip.sh); but where
# CI=true an install that failed fails this, as does a build that fails.
arm-for-test:
	@for arch in $(ARM_ARCHS); do \
		tools/skip.sh clear $(BUILD) $$arch; \
		mkdir -p build-$$arch; \
		if ! tools/deps.sh --has qemu-user || ! tools/deps.sh --has crossbuild-essential-$$arch; then \
			echo "this release packages no qemu-user or no crossbuild-essential-$$arch" | \
				tools/skip.sh note $(BUILD) $$arch; \
		elif ! $(MAKE) --no-print-directory arm-test-deps ARCH=$$arch BUILD=build-$$arch 2>build-$$arch/install.err; then \
			{ echo "the $$arch packages could not be installed:"; cat build-$$arch/install.err; } | \
				tools/skip.sh note $(BUILD) $$arch crossbuild-essential-$$arch || exit 1; \
		else \
			$(MAKE) arm-test-build ARCH=$$arch BUILD=build-$$arch || exit 1; \
		fi; \
		rm -f build-$$arch/install.err; \
	done

# The tests run it on Wayland too, where SDL2 draws through Mesa's EGL and
# GL; sdl12-compat beside SDL 1.2.15 where the release has both (Debian 12);
# Mesa's drivers are in libgl1-mesa-dri up to Debian 13. The arm64 program
# runs on a bare console too, in an arm64 guest (harness/console_session.cpp),
# where sdl12-compat's SDL2 draws through Mesa's GBM and GLES2 and finds the
# keyboard through libudev (without it, Escape never arrives).
ARM_CONSOLE_PKGS_arm64 = qemu-system-arm libgbm1:arm64 libgles2:arm64 libudev1:arm64
ARM_TEST_PKGS = qemu-user libgl1:$(ARCH) libegl1:$(ARCH) libegl-mesa0:$(ARCH) $(ARM_CONSOLE_PKGS_$(ARCH)) \
                --optional libsdl1.2-compat:$(ARCH) libgl1-mesa-dri:$(ARCH)
arm-test-deps:
	@tools/deps.sh $(BUILD_PKGS) $(ARM_TEST_PKGS)

arm-test-build:
	$(CONFIGURE) -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)
