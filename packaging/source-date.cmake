# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). CPack dates
# every member of the .deb and of the zips, and the archives themselves,
# SOURCE_DATE_EPOCH when it is set: as a caller sets it, or else the date
# of the commit packed, or outside git the date of the changelog's latest
# entry. Two packs of one commit then give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  execute_process(COMMAND git -C "${CPACK_FV_SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A tree unpacked inside another git repository is not its commit.
  if(top)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${CPACK_FV_SOURCE_DIR}" source)
  endif()
  if(top AND top STREQUAL source)
    execute_process(COMMAND git -C "${CPACK_FV_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch)
    execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_FV_SOURCE_DIR}/packaging/changelog" -S Timestamp
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no date for the package: neither git nor dpkg-parsechangelog gave one")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
