# The Windows zips, made by CPack (make windows): one for each SDL 1.2 for
# Windows, the same program with that SDL's DLLs beside it, how to run it and
# the licences of what is shipped. Each zip is a component, installed into
# one folder, the zip's top.
# FV_SDL12_COMPAT_PREFIX is where windows/build-sdl12-compat.sh installed
# sdl12-compat and SDL2; empty where they could not be had, and only the
# SDL 1.2.15 zip is made.
set(FV_SDL12_COMPAT_PREFIX "" CACHE PATH "sdl12-compat and SDL2 for Windows, or empty")

# For each zip: its file name, its DLLs, and its licences as FILE=NAME, NAME
# being the licence's name in the zip.
set(FV_WINDOWS_ZIPS sdl-1.2.15)
set(FV_ZIP_sdl-1.2.15_FILE ${PROJECT_NAME}-win32)
set(FV_ZIP_sdl-1.2.15_DLLS ${FV_SDL_PREFIX}/bin/SDL.dll)
set(FV_ZIP_sdl-1.2.15_LICENCES ${FV_SDL_PREFIX}/COPYING=LICENSE-SDL.txt)
# sdl12-compat's release, as windows/build-sdl12-compat.sh builds it, names
# its set and is in each zip's README.
file(STRINGS ${PROJECT_SOURCE_DIR}/windows/sdl12-compat-version FV_SDL12_COMPAT_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/windows/sdl12-compat-version)
set(compat sdl12-compat-${FV_SDL12_COMPAT_VERSION})
if(FV_SDL12_COMPAT_PREFIX)
  list(APPEND FV_WINDOWS_ZIPS ${compat})
  set(FV_ZIP_${compat}_FILE ${PROJECT_NAME}-win32-sdl12-compat)
  set(FV_ZIP_${compat}_DLLS ${FV_SDL12_COMPAT_PREFIX}/bin/SDL.dll ${FV_SDL12_COMPAT_PREFIX}/bin/SDL2.dll)
  set(FV_ZIP_${compat}_LICENCES
    ${FV_SDL12_COMPAT_PREFIX}/LICENSE-sdl12-compat.txt=LICENSE-sdl12-compat.txt
    ${FV_SDL12_COMPAT_PREFIX}/LICENSE-SDL2.txt=LICENSE-SDL2.txt)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${FV_WINDOWS_ZIPS})
# The files at the top of each zip, as a user unpacks them into one folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)

# Each zip's files gather in a folder of the build tree named after its SDL:
# the DLLs without the symbols a user has no use for, README.txt with Windows
# line ends, so that Notepad shows its lines. Debian's strip writes the time
# of its run into a PE header unless SOURCE_DATE_EPOCH gives another: zero,
# as the linker's --no-insert-timestamp.
foreach(zip IN LISTS FV_WINDOWS_ZIPS)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${zip})
  set(outputs)
  set(names)
  foreach(dll IN LISTS FV_ZIP_${zip}_DLLS)
    get_filename_component(name ${dll} NAME)
    add_custom_command(OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_STRIP} --strip-unneeded -o ${dir}/${name} ${dll}
      DEPENDS ${dll})
    list(APPEND outputs ${dir}/${name})
    list(APPEND names ${name})
  endforeach()
  add_custom_target(dlls-${zip} ALL DEPENDS ${outputs})
  foreach(licence IN LISTS FV_ZIP_${zip}_LICENCES)
    string(REPLACE "=" ";" licence ${licence})
    list(GET licence 0 from)
    list(GET licence 1 to)
    configure_file(${from} ${dir}/${to} COPYONLY)
    list(APPEND outputs ${dir}/${to})
  endforeach()
  set(FV_ZIP_NAME ${FV_ZIP_${zip}_FILE}.zip)
  list(JOIN names " and " FV_ZIP_DLLS)
  configure_file(windows/README.txt.in ${dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS fenetre-verte RUNTIME DESTINATION . COMPONENT ${zip})
  install(FILES ${outputs} ${dir}/README.txt DESTINATION . COMPONENT ${zip})
  string(TOUPPER ${zip} upper)
  set(CPACK_ARCHIVE_${upper}_FILE_NAME ${FV_ZIP_${zip}_FILE})
endforeach()
