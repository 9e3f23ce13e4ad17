# How `cpack` makes the package: for Debian a .deb of the programs, their
# manual pages and the documents packaging/CMakeLists.txt makes; for
# Windows a zip of the programs and a short README. Either is made the
# same, byte for byte, by every build of one commit, and a SHA256SUMS
# beside it lists it.

include(${CMAKE_CURRENT_LIST_DIR}/release_date.cmake)
release_date(${PROJECT_RELEASE_DATE} release_epoch PACKAGE_RELEASE_DATE)

# Every date that the packages' formats store (file times in the .deb's
# archives and the zip's entries) is SOURCE_DATE_EPOCH: the environment's
# where it is set, otherwise the time of the commit built, otherwise (a
# source tree without its history, such as a tarball) the release date's
# midnight. Never the clock, which would make each build's bytes its own.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(package_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(package_date_source "SOURCE_DATE_EPOCH")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only this project's own history: a tarball unpacked inside another
    # repository is not that repository's last commit.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-prefix
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      RESULT_VARIABLE not_repository OUTPUT_VARIABLE prefix ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT not_repository AND prefix STREQUAL "")
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        RESULT_VARIABLE no_commit OUTPUT_VARIABLE commit_time ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT no_commit AND commit_time MATCHES "^[0-9]+$")
        set(package_date_epoch ${commit_time})
        set(package_date_source "the commit's time")
      endif()
    endif()
  endif()
  if(NOT DEFINED package_date_epoch)
    set(package_date_epoch ${release_epoch})
    set(package_date_source "the release date, ${PROJECT_RELEASE_DATE}: no commit to take it from")
  endif()
endif()
if(NOT package_date_epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${package_date_epoch}\", not seconds since 1970")
endif()
message(STATUS "Package dates: ${package_date_epoch} (${package_date_source})")
# cpack runs later, in a process of its own: the project's settings hand it
# the date, which an environment's SOURCE_DATE_EPOCH still overrides.
set(CPACK_PROJECT_DATE_EPOCH ${package_date_epoch})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staged_files.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release_files.cmake)
# That script's rewriting of the packages runs in Python.
find_package(Python3 COMPONENTS Interpreter)
set(CPACK_PROJECT_PYTHON ${Python3_EXECUTABLE})

set(CPACK_PACKAGE_NAME stamprename-linesift)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "stamprename moves a file or directory to a name made from a strftime-like
template and the current UTC time, and never replaces an existing file.
linesift copies the lines of a text file that contain a literal string to
standard output and exits with their count.")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
# The Windows programs are stripped by their link (CMakeLists.txt): the
# toolchain's strip would give their PE header a time stamp again.
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  # Another architecture's package: dpkg-shlibdeps knows this machine's
  # libraries only, so it depends on the C library the cross compiler's is,
  # the one the programs were linked against (they need no other).
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${target_deb_architecture})
  file(STRINGS ${target_root}/include/features.h glibc_version REGEX "^#define[ \t]+__GLIBC(_MINOR)?__[ \t]")
  string(REGEX REPLACE ".*__GLIBC__[ \t]+([0-9]+).*__GLIBC_MINOR__[ \t]+([0-9]+).*" "\\1.\\2" glibc_version "${glibc_version}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc_version})")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
