# A date, YYYY-MM-DD in the Gregorian calendar from 1970 on, as seconds
# since 1970 (its midnight, UTC) in epoch_var and as a Debian changelog's
# date ("Mon, 21 Dec 2026 00:00:00 +0000") in changelog_var.
function(release_date date epoch_var changelog_var)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "The release date is \"${date}\", not YYYY-MM-DD")
  endif()
  set(year_digits ${CMAKE_MATCH_1})
  set(month_digits ${CMAKE_MATCH_2})
  set(day_digits ${CMAKE_MATCH_3})
  # The leading 1 keeps "08" from reading as octal.
  math(EXPR year "1${year_digits} - 10000")
  math(EXPR month "1${month_digits} - 100")
  math(EXPR day "1${day_digits} - 100")
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "The release date is \"${date}\": no such month or day")
  endif()
  set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR month_index "${month} - 1")
  list(GET month_names ${month_index} month_name)
  # Days since 1970-01-01 in the Gregorian calendar, counting the year from
  # March so that its leap day comes last.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR from_march "${month} + 9")
  else()
    math(EXPR from_march "${month} - 3")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
    + (153 * ${from_march} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR seconds "${days} * 86400")
  # 1970-01-01 was a Thursday.
  math(EXPR weekday "(${days} + 4) % 7")
  list(GET weekday_names ${weekday} weekday_name)
  set(${epoch_var} ${seconds} PARENT_SCOPE)
  set(${changelog_var} "${weekday_name}, ${day_digits} ${month_name} ${year_digits} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
