# Included by an ARM build tree configured for testing (make arm-for-test):
# the probe built for ARM, the SDL 1.2 implementations of that architecture,
# found under its emulator, and emulated.cmake in the build tree, which tells
# the native tests (tests/arm/CMakeLists.txt) where they are. Each
# implementation's label starts with the architecture (arm64-sdl-1.2.15), so
# that `ctest -L arm64` picks its tests.
add_subdirectory(tests/probe)

list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _emulator)
find_program(FV_EMULATOR ${_emulator} REQUIRED)
include(cmake/SdlImplementations.cmake)

set(_labels)
set(_vars)
foreach(_label IN LISTS FV_SDL_IMPLEMENTATIONS)
  set(_arm ${FV_DEBIAN_ARCHITECTURE}-${_label})
  list(APPEND _labels ${_arm})
  foreach(_field DIR KIND LIBRARY DESCRIPTION)
    string(APPEND _vars "set(FV_SDL_${_arm}_${_field} \"${FV_SDL_${_label}_${_field}}\")\n")
  endforeach()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/emulated.cmake CONTENT
"set(FV_ARM_PROGRAM \"$<TARGET_FILE:fenetre-verte>\")
set(FV_ARM_PROBE \"$<TARGET_FILE:sdl-probe>\")
set(FV_ARM_EMULATOR \"${FV_EMULATOR}\")
set(FV_SDL_IMPLEMENTATIONS \"${_labels}\")
${_vars}")
