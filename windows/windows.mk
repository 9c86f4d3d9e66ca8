# The 32-bit Windows build: cross-compiled with mingw-w64 against an SDL 1.2
# built here from Debian's source, packed by CPack into two zips, one for
# each SDL 1.2 for Windows (windows/build.sh).
WINDOWS_BUILD ?= build-windows
# sdl12-compat's release, which Debian's archive does not serve, beside the
# project (../shared/sources), or beside the directory that holds it when the
# project is a git worktree there.
WIN_SOURCES ?= $(abspath $(firstword $(wildcard $(CURDIR)/../shared/sources $(CURDIR)/../../shared/sources) \
                           $(CURDIR)/../shared/sources))

# dpkg-dev unpacks the source packages that apt-get source fetches.
WIN_BUILD_PKGS = cmake make dpkg-dev gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
WIN_WINE_PKGS  = wine wine32 xvfb unzip
# The Windows tests read the program's terminal back through libvterm.
WIN_TEST_PKGS  = libvterm-dev
# Only the warnings-as-errors choice of the Linux build's flags applies here.
WIN_CMAKE_FLAGS = $(filter -DCMAKE_COMPILE_WARNING_AS_ERROR=%,$(CMAKE_FLAGS))

.PHONY: windows windows-deps windows-build windows-wine-deps windows-for-test

windows: windows-deps
	@$(MAKE) --no-print-directory windows-build

windows-deps:
	@tools/deps.sh $(WIN_BUILD_PKGS)

windows-build:
	windows/build.sh $(WINDOWS_BUILD) $(WIN_SOURCES) $(JOBS) $(WIN_CMAKE_FLAGS)

# Wine runs 32-bit programs from the i386 architecture.
windows-wine-deps:
	@tools/deps.sh --arch i386 $(WIN_WINE_PKGS)

# make test runs this before CTest: the build and Wine, or the reason why the
# Windows tests skip, noted in $(BUILD) (tools/skip.sh).
windows-for-test:
	@tools/deps.sh $(WIN_TEST_PKGS)
	@BUILD=$(BUILD) windows/for-test.sh $(WINDOWS_BUILD) $(WIN_SOURCES) $(JOBS) "$(WIN_BUILD_PKGS)" "$(WIN_WINE_PKGS)" \
		$(WIN_CMAKE_FLAGS)
