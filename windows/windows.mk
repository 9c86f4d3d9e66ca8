# The 32-bit Windows build: cross-compiled with mingw-w64 against an SDL 1.2
# built here from Debian's source, packed with SDL.dll into a zip by CPack.
WINDOWS_BUILD ?= build-windows

WIN_DIR   = $(abspath $(WINDOWS_BUILD))
WIN_SDL   = $(WIN_DIR)/sdl/prefix
WIN_SDL_WORK = $(WIN_DIR)/sdl/work
WIN_ZIP   = $(WINDOWS_BUILD)/fenetre-verte-win32.zip
# dpkg-dev unpacks the source package that apt-get source fetches.
WIN_BUILD_PKGS = cmake make dpkg-dev gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
WIN_WINE_PKGS  = wine wine32 xvfb unzip
# Only the warnings-as-errors choice of the Linux build's flags applies here.
WIN_CMAKE_FLAGS = $(filter -DCMAKE_COMPILE_WARNING_AS_ERROR=%,$(CMAKE_FLAGS))

.PHONY: windows windows-deps windows-build windows-wine-deps

windows: windows-deps
	@$(MAKE) --no-print-directory windows-build

windows-deps:
	@tools/deps.sh $(WIN_BUILD_PKGS)

# CPack makes the zip from the install rules; the program, SDL.dll and
# README.txt are installed into one folder, the zip's top.
windows-build:
	@test -f $(WIN_SDL)/.complete || windows/build-sdl.sh $(WIN_SDL) $(WIN_SDL_WORK) $(JOBS)
	cmake --log-level=NOTICE -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/windows/mingw-i686.cmake \
		-DFV_SDL_PREFIX=$(WIN_SDL) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
		-DCMAKE_INSTALL_BINDIR=. $(WIN_CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	rm -f $(WIN_ZIP)
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# Wine runs 32-bit programs from the i386 architecture.
windows-wine-deps:
	@tools/deps.sh --arch i386 $(WIN_WINE_PKGS)

# make test runs this before CTest.
windows-for-test::
	@MAKE="$(MAKE)" WINDOWS_BUILD=$(WINDOWS_BUILD) WIN_SDL=$(WIN_SDL) WIN_SDL_WORK=$(WIN_SDL_WORK) JOBS=$(JOBS) windows/for-test.sh
