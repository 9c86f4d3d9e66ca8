# What a user installs, made by CPack from the install rules: a Debian
# package on Linux (make package), and for the Windows cross build (make
# windows) the zips that windows/install.cmake describes.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(FV_PACKAGE_MAINTAINER "fenetre-verte maintainers <maintainers@users.noreply.c-seed-9f54ee27.example>"
    CACHE STRING "Who answers for the Debian package (its Maintainer field)")
set(CPACK_PACKAGE_CONTACT "${FV_PACKAGE_MAINTAINER}")
# Its summary and description: packaging/description.cmake.

# The date of every file packed: packaging/source-date.cmake.
set(CPACK_FV_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/source-date.cmake)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  # CPack stages the install with CMAKE_INSTALL_PREFIX set to this, so the
  # desktop entry's Exec= names /usr/bin/fenetre-verte.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # An X client that fits no more specific section: it shows a window, and
  # is neither a game nor a graphics tool.
  set(CPACK_DEBIAN_PACKAGE_SECTION x11)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: from the libraries the program links, so it names whichever
  # package provides libSDL-1.2.so.0 on the release it is built on.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  # A cross build's package is of the architecture it was built for
  # (cmake/toolchain-*.cmake), not of this machine's dpkg.
  if(CMAKE_CROSSCOMPILING AND FV_DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FV_DEBIAN_ARCHITECTURE})
  endif()
endif()

include(CPack)
