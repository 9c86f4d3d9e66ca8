# make package: the Debian package, made by CPack from the install rules,
# as $(BUILD)/fenetre-verte_<version>_<architecture>.deb. dpkg-shlibdeps
# (dpkg-dev) and file work out its dependencies.
PACKAGE_PKGS = $(BUILD_PKGS) dpkg-dev file

.PHONY: package

package:
	@tools/deps.sh $(PACKAGE_PKGS)
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && cpack -G DEB
