# make package: the Debian package, made by CPack from the install rules,
# as $(BUILD)/fenetre-verte_<version>_<architecture>.deb. dpkg-shlibdeps
# (dpkg-dev) and file work out its dependencies.
PACKAGE_PKGS = $(BUILD_PKGS) dpkg-dev file

# Its program is built as Debian builds what it ships: with dpkg-buildflags'
# flags for the package's architecture, every hardening feature on. CMake
# takes CFLAGS, CXXFLAGS and LDFLAGS from the environment only when it
# configures a tree afresh, and CPPFLAGS never, so the package has a tree of
# its own, configured anew each time with CPPFLAGS among the compile flags:
# $(BUILD) keeps CMake's defaults and whatever its user gave it.
PACKAGE_BUILD    = $(BUILD)/deb
PACKAGE_BUILDENV = DEB_BUILD_MAINT_OPTIONS=hardening=+all $(if $(ARCH),DEB_HOST_ARCH=$(ARCH))

.PHONY: package

package:
	@tools/deps.sh $(PACKAGE_PKGS)
	@eval "$$($(PACKAGE_BUILDENV) dpkg-buildflags --export=sh)" && \
		CFLAGS="$$CFLAGS $$CPPFLAGS" CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" \
		$(MAKE) --no-print-directory build BUILD=$(PACKAGE_BUILD) CMAKE_FLAGS="--fresh $(CMAKE_FLAGS)"
	cd $(PACKAGE_BUILD) && cpack -G DEB -B $(abspath $(BUILD))
