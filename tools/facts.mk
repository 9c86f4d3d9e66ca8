# docs/facts.md, what the code owns written out (tools/facts.py):
#   make facts                  this release's section and those every
#                               release shares, from a build with the tests
#   make facts-debian13         Debian 13's section, made by make facts in a
#   make facts-debian-testing   fresh root (tools/debian-root.sh; needs root)
# FACTS_CHECK=--check checks them instead (as docs.Facts does), e.g. in a
# root: make in-debian13 ARGS="facts FACTS_CHECK=--check".
FACTS_CHECK ?=
.PHONY: facts facts-debian13 facts-debian-testing

# Made as make test makes it, less the ARM builds, whose suites it does not
# list: the Windows build's suite is there only with that build, and the web
# engines' versions are those web-for-test installs.
facts:
	@tools/deps.sh $(TEST_DEPS)
	$(MAKE) windows-for-test
	$(MAKE) web-for-test
	$(CONFIGURE) -DBUILD_TESTING=ON \
		-DFV_WEB_BUILD=$(abspath $(WEB_BUILD)) -DFV_WIN_SOURCES=$(WIN_SOURCES)
	cmake --build $(BUILD) -j $(JOBS)
	tools/facts.py $(FACTS_CHECK) $(BUILD)
	cp docs/facts.md $(BUILD)/facts.md

facts-debian13:
	$(DEBIAN_ROOT) trixie facts JOBS=$(JOBS)
	tools/facts.py --take 13 $(BUILD)/debian-trixie/facts.md
facts-debian-testing:
	$(DEBIAN_ROOT) testing facts JOBS=$(JOBS)
	tools/facts.py --take testing $(BUILD)/debian-testing/facts.md
