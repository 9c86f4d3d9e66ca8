# What a user installs, made by CPack from the install rules: a Debian
# package on Linux (make package), and for the Windows cross build (make
# windows) the zips that windows/install.cmake describes.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(FV_PACKAGE_MAINTAINER "fenetre-verte maintainers <maintainers@users.noreply.c-seed-9f54ee27.example>"
    CACHE STRING "Who answers for the Debian package (its Maintainer field)")
set(CPACK_PACKAGE_CONTACT "${FV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window filled with dark green, with a console log")
set(CPACK_PACKAGE_DESCRIPTION [=[
fenetre-verte opens a 320x240 window of 16 bits per pixel through SDL 1.2
and keeps it filled with one dark green until Escape is pressed or the
window is closed. On its console it prints a framed French banner and a
line for each step of its start-up.

It runs on an X display or in a Wayland session, on Debian's SDL 1.2.15
and on sdl12-compat, SDL 1.2 on top of SDL2 or of sdl2-compat and SDL3.]=])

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
