# Cross-compiles for 32-bit Windows with Debian's mingw-w64.
# FV_SDL_PREFIX is where the SDL built against is installed: SDL 1.2.15 for
# the program (windows/build-sdl.sh), SDL2 for sdl12-compat.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_fv_triplet i686-w64-mingw32)
# The win32 thread model, whatever the alternatives point at: the posix one
# would make libstdc++ need libwinpthread-1.dll beside the program.
set(CMAKE_C_COMPILER ${_fv_triplet}-gcc-win32)
set(CMAKE_CXX_COMPILER ${_fv_triplet}-g++-win32)
set(CMAKE_RC_COMPILER ${_fv_triplet}-windres)

# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FV_SDL_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_fv_triplet} ${FV_SDL_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program then needs nothing beside it but SDL.dll, and the DLLs built
# with this file (SDL2, sdl12-compat) import only system DLLs. The linker
# writes a PE header without the time of the link (a zero), so that two
# builds give the same files.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -Wl,--no-insert-timestamp")
