# The program in a web page (web/): `make web` builds it with Debian's
# Emscripten into $(WEB_BUILD); `make web-run` serves it on 127.0.0.1 and, with
# no display, opens it in headless Chromium; `make bench-web` measures it in
# each engine the tests use.
WEB_BUILD ?= build-web

WEB_BUILD_PKGS = cmake make emscripten
# The engines, each with its automation, where the release packages them:
# Chromium with chromedriver, Firefox ESR, WebKitGTK's WebKitWebDriver (with
# MiniBrowser) under the name the release gives it, and Selenium's client.
WEB_WEBKIT_PKG = $$(tools/deps.sh --has webkitgtk-webdriver >/dev/null 2>&1 && echo webkitgtk-webdriver || echo webkit2gtk-driver)
WEB_ENGINE_PKGS = python3-selenium python3-websocket xvfb --optional chromium-driver firefox-esr $(WEB_WEBKIT_PKG)
WEB_TEST_PKGS  = $(WEB_BUILD_PKGS) $(WEB_ENGINE_PKGS)
# Debian's own python3, which loads Debian's modules (Selenium's client).
WEB_PYTHON = /usr/bin/python3
# Emscripten runs its tools with node, which finds Debian's JavaScript modules
# (acorn) on this path by itself; a node from elsewhere needs telling.
WEB_ENV = NODE_PATH=/usr/share/nodejs
WEB_CMAKE_FLAGS = $(filter -DCMAKE_COMPILE_WARNING_AS_ERROR=%,$(CMAKE_FLAGS))
# "headless" where no display is reachable or HEADLESS=1 asks for it.
WEB_HEADLESS = $(if $(filter 1,$(HEADLESS)),headless,$(if $(DISPLAY)$(WAYLAND_DISPLAY),,headless))

.PHONY: web web-build web-run bench-web web-for-test

web:
	@tools/deps.sh $(WEB_BUILD_PKGS)
	@$(MAKE) web-build

web-build:
	$(WEB_ENV) emcmake cmake --log-level=NOTICE -S web -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release $(WEB_CMAKE_FLAGS) >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web-run: web
	@$(if $(WEB_HEADLESS),tools/deps.sh python3-selenium chromium-driver)
	@$(WEB_PYTHON) web/run.py $(WEB_BUILD) $(if $(WEB_HEADLESS),--headless $(BUILD)/web-screenshot.png)

# The native figures beside come from fv-bench, in a short run of its own.
WEB_RUNS ?= 5
bench-web: web
	@tools/deps.sh $(TEST_PKGS) $(WEB_ENGINE_PKGS)
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target fv-bench
	$(BUILD)/bench/fv-bench --runs $(WEB_RUNS) --soak 5 --steady 5 --out $(BUILD)/bench-native.md >/dev/null
	$(WEB_PYTHON) web/bench.py --web $(WEB_BUILD) --native-table $(BUILD)/bench-native.md --runs $(WEB_RUNS) --out $(BUILD)/bench-web.md

# make test builds the page where this release packages Emscripten, for the
# web tests, which it points at $(WEB_BUILD) (FV_WEB_BUILD). Where it does not,
# or the packages could not be installed, the reason the tests skip is noted
# as $(BUILD)'s web entry (tools/skip.sh); but where CI=true an install that
# failed fails this, as does a build that fails.
web-for-test:
	@tools/skip.sh clear $(BUILD) web; mkdir -p $(WEB_BUILD); \
	if ! tools/deps.sh --has emscripten; then \
		echo "this release packages no Emscripten: no web build to test" | tools/skip.sh note $(BUILD) web; \
	elif ! tools/deps.sh $(WEB_TEST_PKGS) 2>$(WEB_BUILD)/install.err; then \
		{ echo "Emscripten or the browsers could not be installed:"; cat $(WEB_BUILD)/install.err; } | \
			tools/skip.sh note $(BUILD) web emscripten || exit 1; \
	else \
		$(MAKE) web-build || exit 1; \
	fi; \
	rm -f $(WEB_BUILD)/install.err
