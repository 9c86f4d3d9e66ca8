# Included by CTest after a test executable's discovery (fv_add_test writes
# fv_tests, fv_label, fv_timeout, fv_time_factor and fv_sessions first): each case whose parameter name
# starts with a session's gets that session's labels from session.cpp's
# table (fv_sessions, the file fv-sessions writes), and the room the table
# gives its window beside the suite's own bound, both stretched alike for a
# program run under an emulator. docs/facts.md#sessions lists each session's
# labels and room as this reads them.
include(${fv_sessions})
foreach(t IN LISTS fv_tests)
  if(t MATCHES "/([A-Za-z0-9]+)(_[^/]*)?$")
    set(session ${CMAKE_MATCH_1})
    if(DEFINED FV_SESSION_WINDOW_S_${session})
      math(EXPR timeout "${fv_timeout} + ${FV_SESSION_WINDOW_S_${session}} * ${fv_time_factor}")
      set(labels ${fv_label} ${FV_SESSION_LABELS_${session}})
      set_tests_properties("${t}" PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
    endif()
  endif()
endforeach()
