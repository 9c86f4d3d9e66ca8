# What the ARM toolchain files share: Debian's cross compilers are named
# after the multiarch triplet the file sets (crossbuild-essential-ARCH), and
# FindSDL is given that architecture's libSDL by its file, with the native
# headers (tools/arm.mk says why).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-gcc)
set(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++)
set(SDL_LIBRARY_TEMP /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libSDL-1.2.so.0 CACHE FILEPATH "the libSDL linked")
