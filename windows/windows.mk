# The 32-bit Windows build: cross-compiled with mingw-w64 against an SDL 1.2
# built here from Debian's source, packed with SDL.dll into a zip.
WINDOWS_BUILD ?= build-windows

WIN_HOST  = i686-w64-mingw32
WIN_DIR   = $(abspath $(WINDOWS_BUILD))
WIN_SDL   = $(WIN_DIR)/sdl/prefix
WIN_ZIP   = $(WINDOWS_BUILD)/fenetre-verte-win32.zip
WIN_STAGE = $(WINDOWS_BUILD)/zip
# dpkg-dev unpacks the source package that apt-get source fetches.
WIN_BUILD_PKGS = cmake make zip dpkg-dev gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
WIN_TEST_PKGS  = $(WIN_BUILD_PKGS) wine wine32 xvfb unzip

.PHONY: windows windows-build windows-test-deps

windows:
	@tools/deps.sh $(WIN_BUILD_PKGS)
	@$(MAKE) --no-print-directory windows-build

windows-build:
	@test -f $(WIN_SDL)/.complete || windows/build-sdl.sh $(WIN_SDL) $(WIN_DIR)/sdl/work $(JOBS)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/windows/mingw-i686.cmake \
		-DFV_SDL_PREFIX=$(WIN_SDL) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFV_WERROR=ON
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	$(WIN_HOST)-strip --strip-unneeded -o $(WINDOWS_BUILD)/SDL.dll $(WIN_SDL)/bin/SDL.dll
	rm -rf $(WIN_STAGE) $(WIN_ZIP)
	mkdir -p $(WIN_STAGE)
	cp $(WINDOWS_BUILD)/fenetre-verte.exe $(WINDOWS_BUILD)/SDL.dll $(WIN_STAGE)/
	sed 's/$$/\r/' windows/README.txt >$(WIN_STAGE)/README.txt
	cd $(WIN_STAGE) && zip -q -X ../$(notdir $(WIN_ZIP)) fenetre-verte.exe SDL.dll README.txt
	@echo "Built $(WIN_ZIP)"

# Wine runs 32-bit programs from the i386 architecture.
windows-test-deps:
	@windows/add-i386.sh
	@tools/deps.sh $(WIN_TEST_PKGS)

# Before the tests: what cannot be had (packages, Debian's SDL source) becomes
# the reason the Windows tests skip with, written where they look for it. A
# build that fails with everything at hand still fails.
WIN_UNAVAILABLE = $(WINDOWS_BUILD)/unavailable.txt

windows-for-test::
	@mkdir -p $(WINDOWS_BUILD); rm -f $(WIN_UNAVAILABLE); \
	if ! $(MAKE) --no-print-directory windows-test-deps 2>$(WINDOWS_BUILD)/deps.err; then \
		cat $(WINDOWS_BUILD)/deps.err >&2; \
		{ echo "the Windows toolchain or Wine could not be installed:"; \
		  cat $(WINDOWS_BUILD)/deps.err; } >$(WIN_UNAVAILABLE); \
	else \
		rc=0; test -f $(WIN_SDL)/.complete || \
			windows/build-sdl.sh $(WIN_SDL) $(WIN_DIR)/sdl/work $(JOBS) || rc=$$?; \
		case $$rc in \
		0) $(MAKE) --no-print-directory windows-build || exit 1 ;; \
		3) echo "Debian's libsdl1.2 source could not be fetched" >$(WIN_UNAVAILABLE) ;; \
		*) exit 1 ;; \
		esac; \
	fi; \
	if test -f $(WIN_UNAVAILABLE); then \
		echo "Windows tests will skip: $$(cat $(WIN_UNAVAILABLE))"; \
	fi
