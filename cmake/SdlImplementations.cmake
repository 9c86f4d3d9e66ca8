# Finds the SDL 1.2 implementations this machine can run the program against:
# the system's libSDL (what the program loads by default) and sdl12-compat's
# copy under its own directory, which LD_LIBRARY_PATH picks. Each is named by
# what the libraries themselves report, down the whole stack (sdl12-compat on
# SDL2, or on sdl2-compat on SDL3), and each distinct one is listed once.
#
# Sets FV_SDL_IMPLEMENTATIONS to a list of labels (sdl-1.2.15,
# sdl12-compat-1.2.60, ...) and, for each label L, FV_SDL_<L>_DIR (empty: the
# system's), FV_SDL_<L>_KIND (sdl or sdl12-compat), FV_SDL_<L>_LIBRARY (the
# file it loads) and FV_SDL_<L>_DESCRIPTION. Writes the same to
# sdl-implementations.tsv (label, dir, kind, description, library, then what
# it runs on: "SDL2 2.26.5" or "sdl2-compat 2.32.74", and "SDL3 3.4.18" under
# sdl2-compat; empty where there is none) and a sentence for people to
# sdl-implementations.txt in the build tree. In a cross build the libraries
# are asked under CMAKE_CROSSCOMPILING_EMULATOR.

set(_dir ${CMAKE_BINARY_DIR}/sdl-identify)
try_compile(_built ${_dir}/build SOURCES ${PROJECT_SOURCE_DIR}/tools/sdl-identify.cpp
            LINK_LIBRARIES ${CMAKE_DL_LIBS}
            COPY_FILE ${_dir}/sdl-identify OUTPUT_VARIABLE _log)
if(NOT _built)
  message(FATAL_ERROR "Could not build tools/sdl-identify.cpp:\n${_log}")
endif()

set(FV_SDL_IMPLEMENTATIONS)
set(_seen)
set(_tsv "")
set(_names)
foreach(_where system /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/sdl12-compat)
  if(_where STREQUAL system)
    set(_libdir "")
    set(_lib libSDL-1.2.so.0)
  else()
    set(_libdir ${_where})
    set(_lib ${_where}/libSDL-1.2.so.0)
    if(NOT EXISTS ${_lib})
      continue()
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${CMAKE_CROSSCOMPILING_EMULATOR} ${_dir}/sdl-identify ${_lib}
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(STATUS "SDL 1.2 at ${_lib} not usable: ${_err}")
    continue()
  endif()
  separate_arguments(_fields UNIX_COMMAND "${_out}")
  list(GET _fields 0 _kind)
  list(GET _fields 1 _version)
  list(GET _fields 2 _sdl2_kind)
  list(GET _fields 3 _sdl2_version)
  list(GET _fields 4 _sdl3_version)
  list(GET _fields 5 _real)
  set(_sdl2)
  set(_sdl3)
  if(_kind STREQUAL sdl)
    set(_label sdl-${_version})
    set(_description "SDL ${_version}")
  else()
    set(_label sdl12-compat-${_version})
    set(_sdl2 "${_sdl2_kind} ${_sdl2_version}")
    set(_description "sdl12-compat ${_version} on ${_sdl2}")
    if(NOT _sdl3_version STREQUAL "-")
      set(_sdl3 "SDL3 ${_sdl3_version}")
      string(APPEND _description " on ${_sdl3}")
    endif()
  endif()
  if(_description IN_LIST _seen)
    continue()
  endif()
  # The same sdl12-compat on two different stacks: the label says on what.
  if(_label IN_LIST FV_SDL_IMPLEMENTATIONS)
    string(TOLOWER "${_label}-on-${_sdl2_kind}-${_sdl2_version}" _label)
  endif()
  list(APPEND _seen "${_description}")
  list(APPEND FV_SDL_IMPLEMENTATIONS ${_label})
  set(FV_SDL_${_label}_DIR "${_libdir}")
  set(FV_SDL_${_label}_KIND ${_kind})
  set(FV_SDL_${_label}_LIBRARY ${_real})
  set(FV_SDL_${_label}_DESCRIPTION "${_description}")
  string(APPEND _tsv "${_label}\t${_libdir}\t${_kind}\t${_description}\t${_real}\t${_sdl2}\t${_sdl3}\n")
  list(APPEND _names "${_description} (${_label}.*)")
endforeach()

file(WRITE ${CMAKE_BINARY_DIR}/sdl-implementations.tsv "${_tsv}")
list(LENGTH FV_SDL_IMPLEMENTATIONS _count)
list(JOIN _names ", " _names)
if(_count EQUAL 0)
  set(_sentence "No SDL 1.2 implementation could be loaded: the end-to-end tests were not registered.")
elseif(_count EQUAL 1)
  set(_sentence "Tested against the one SDL 1.2 implementation installed: ${_names}.")
else()
  set(_sentence "Tested against ${_count} SDL 1.2 implementations: ${_names}.")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/sdl-implementations.txt "${_sentence}\n")
