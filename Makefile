# Wraps the CMake build. `make run` and `make test` install what they need.
# ARCH=arm64 or ARCH=armhf cross-builds for ARM Linux instead (tools/arm.mk).
ARCH        ?=
BUILD       ?= build$(if $(ARCH),-$(ARCH))
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages: to build the program, to drive it through X, to test it.
BUILD_PKGS   = cmake make g++ libsdl1.2-dev
HARNESS_PKGS = xvfb libx11-dev libxtst-dev libpng-dev libjson-glib-dev
# Headless Wayland sessions for the harness (same names on 12, 13 and testing);
# the desktops' (KWin, mutter with PipeWire for its screencast) are with the
# test packages.
WAYLAND_PKGS = sway weston grim xwayland libwayland-dev libxkbcommon-dev pkgconf \
               libdecor-0-plugin-1-cairo
TEST_PKGS    = $(BUILD_PKGS) $(HARNESS_PKGS) $(WAYLAND_PKGS) libgtest-dev binutils git \
               dpkg-dev file lintian devscripts desktop-file-utils appstream diffoscope-minimal man-db \
               kwin-wayland kwin-style-breeze qt6-wayland plasma-wayland-protocols dbus libglib2.0-dev \
               mutter pipewire-bin wireplumber gstreamer1.0-pipewire gstreamer1.0-tools \
               gstreamer1.0-plugins-base \
               qemu-system-x86 busybox-static cpio kmod libegl1 libegl-mesa0 libgl1-mesa-dri libgbm1 libgles2
# Installed only where the release's archive has them: sdl12-compat beside
# SDL 1.2.15 (in Debian testing, libSDL is sdl12-compat itself); KWin 6's
# kscreen-doctor, which sets its scale (KWin 5 takes --scale).
OPTIONAL_TEST_PKGS = libsdl1.2-compat libkscreen-bin
TEST_DEPS    = $(TEST_PKGS) --optional $(OPTIONAL_TEST_PKGS)

# cmake's own progress stays out of the way; warnings and errors still show.
CONFIGURE = cmake --log-level=NOTICE -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
MAKEFLAGS += --no-print-directory

.PHONY: all build run test install clean

all: build

build:
	@tools/deps.sh $(BUILD_PKGS)
	$(CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@BUILD=$(BUILD) HARNESS_PKGS="$(HARNESS_PKGS)" CONFIGURE="$(CONFIGURE)" JOBS=$(JOBS) tools/run.sh

test:
	@tools/deps.sh $(TEST_DEPS)
	$(MAKE) windows-for-test
	$(MAKE) web-for-test
	$(MAKE) arm-for-test
	$(CONFIGURE) -DBUILD_TESTING=ON \
		-DFV_WEB_BUILD=$(abspath $(WEB_BUILD)) -DFV_WIN_SOURCES=$(WIN_SOURCES)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cat $(BUILD)/sdl-implementations.txt

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(WEB_BUILD) $(ARM_BUILDS)

# The Windows build, the benchmark, the Debian package, the fresh Debian
# roots, the web page and the ARM builds, each with its own targets.
include windows/windows.mk
include bench/bench.mk
include packaging/package.mk
include tools/debian-root.mk
include web/web.mk
include tools/arm.mk
include tools/facts.mk
