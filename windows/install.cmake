# The Windows zip: the program with what it needs beside it, made by CPack
# (make windows).
# What the program needs beside it: SDL.dll, without the symbols a user has
# no use for, and how to run it, with Windows line ends.
add_custom_command(OUTPUT SDL.dll
  COMMAND ${CMAKE_STRIP} --strip-unneeded -o SDL.dll ${FV_SDL_PREFIX}/bin/SDL.dll
  DEPENDS ${FV_SDL_PREFIX}/bin/SDL.dll)
add_custom_target(sdl-dll ALL DEPENDS SDL.dll)
configure_file(windows/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SDL.dll ${CMAKE_CURRENT_BINARY_DIR}/README.txt
        DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-win32)
# The three files at the top of the zip, as a user unpacks them into one
# folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
