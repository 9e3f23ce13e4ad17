# cmake -P release_date_test.cmake: release_date() against GNU date, over
# dates at the calendar's edges (leap days and the days around them, the
# ends of years, centuries that are and are not leap years) and this
# version's release date.
include(${CMAKE_CURRENT_LIST_DIR}/release_date.cmake)
set(dates
  1970-01-01 1970-03-01 1972-02-29 1999-12-31 2000-02-28 2000-02-29 2000-03-01
  2024-01-31 2024-02-01 2024-02-29 2025-03-01 2026-08-09 2026-12-21 2038-01-19
  2100-02-28 2100-03-01 2400-02-29 2999-12-31)
set(failures 0)
foreach(date IN LISTS dates)
  release_date(${date} epoch changelog_date)
  execute_process(COMMAND date -u -d ${date} +%s
    OUTPUT_VARIABLE expected_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # -R is RFC 5322's form, which a Debian changelog's date is, in English
  # whatever the locale.
  execute_process(COMMAND date -u -R -d ${date}
    OUTPUT_VARIABLE expected_changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT epoch STREQUAL expected_epoch OR NOT changelog_date STREQUAL expected_changelog_date)
    message(SEND_ERROR "${date}: release_date gives ${epoch}, \"${changelog_date}\"; "
      "date gives ${expected_epoch}, \"${expected_changelog_date}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH dates count)
math(EXPR passed "${count} - ${failures}")
message(STATUS "release_date: ${passed} of ${count} dates as GNU date gives them")
