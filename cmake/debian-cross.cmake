# What the ARM toolchain files share: Debian's cross compilers are named
# after the multiarch triplet the file sets (crossbuild-essential-ARCH).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-gcc)
set(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++)
