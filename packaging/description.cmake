# What the program is called and is, for apt (the Debian package's summary
# and description, packaging/CPack.cmake), menus (the desktop entry's name)
# and software centres (the AppStream file).
set(FV_NAME "Fenêtre verte")
# An X client that fits no more specific category: it shows a window, and is
# neither a game nor a graphics tool; the menus' Graphics is the nearest.
set(FV_CATEGORY Graphics)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window filled with dark green, with a console log")
set(CPACK_PACKAGE_DESCRIPTION [=[
fenetre-verte opens a 320x240 window of 16 bits per pixel through SDL 1.2
and keeps it filled with one dark green until Escape is pressed or the
window is closed. On its console it prints a framed French banner and a
line for each step of its start-up.

It runs on an X display or in a Wayland session, on Debian's SDL 1.2.15
and on sdl12-compat, SDL 1.2 on top of SDL2 or of sdl2-compat and SDL3.]=])
