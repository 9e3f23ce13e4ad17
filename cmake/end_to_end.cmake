# The end-to-end suites: Linux programs that run the built programs, this
# build's own or, in a build for WINDOWS_BUILD_DIR, that Windows build's
# through Wine, or in a build for EMULATED_BUILD_DIR, that Linux build's for
# another processor under qemu-user. Each folder declares its own with
# add_end_to_end_test(); a cross build makes them in a second build of these
# sources (below). Beside them, two checks of the Windows programs, and one
# of the Linux programs' libraries.

# Whether the build runs under the sanitizers, which valgrind cannot run.
string(FIND "${CMAKE_CXX_FLAGS}" "-fsanitize" sanitize_flag_at)
if(sanitize_flag_at GREATER_EQUAL 0)
  set(SANITIZED_BUILD ON)
else()
  set(SANITIZED_BUILD OFF)
endif()

function(add_end_to_end_test target)
  # None without tests; a cross build's compiler cannot make them, and its
  # second build does.
  if(NOT BUILD_TESTING OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE test_support GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE SANITIZED=$<IF:$<BOOL:${SANITIZED_BUILD}>,1,0>)
  # The libraries preloaded into the programs are built for their processor.
  if(EMULATED_BUILD_DIR)
    target_compile_definitions(${target} PRIVATE
      FIXED_CLOCK_PATH="${EMULATED_BUILD_DIR}/lib/fixed_clock.so"
      NO_RENAME_NOREPLACE_PATH="${EMULATED_BUILD_DIR}/lib/no_rename_noreplace.so"
      COPY_FAULTS_PATH="${EMULATED_BUILD_DIR}/lib/copy_faults.so")
  else()
    target_compile_definitions(${target} PRIVATE
      FIXED_CLOCK_PATH="${FIXED_CLOCK_LIBRARY}"
      NO_RENAME_NOREPLACE_PATH="$<TARGET_FILE:no_rename_noreplace>"
      COPY_FAULTS_PATH="$<TARGET_FILE:copy_faults>")
    add_dependencies(${target} fixed_clock no_rename_noreplace copy_faults)
  endif()
  if(WINDOWS_BUILD_DIR)
    target_compile_definitions(${target} PRIVATE
      STAMPRENAME_PATH="${WINDOWS_BUILD_DIR}/bin/stamprename.exe"
      LINESIFT_PATH="${WINDOWS_BUILD_DIR}/bin/linesift.exe")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX windows.
      PROPERTIES FIXTURES_REQUIRED windows_programs TIMEOUT 300)
  elseif(EMULATED_BUILD_DIR)
    target_compile_definitions(${target} PRIVATE
      STAMPRENAME_PATH="$<TARGET_FILE:emulated_stamprename>"
      LINESIFT_PATH="$<TARGET_FILE:emulated_linesift>")
    add_dependencies(${target} emulated_stamprename emulated_linesift)
    # Under qemu, or natively through the target's loader (32-bit x86).
    if(EMULATOR_COMMAND MATCHES "^[^|;]*/qemu-")
      set(prefix qemu.)
    else()
      set(prefix target.)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX ${prefix} PROPERTIES TIMEOUT 600)
  else()
    target_compile_definitions(${target} PRIVATE
      STAMPRENAME_PATH="$<TARGET_FILE:stamprename>"
      LINESIFT_PATH="$<TARGET_FILE:linesift>")
    add_dependencies(${target} stamprename linesift)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

if(NOT BUILD_TESTING)
  return()
endif()

# A cross build's own tests run under Wine or the emulator; its end-to-end
# tests are Linux programs of this machine, which its toolchain cannot
# build. It configures these sources a second time, in e2e/ with this
# machine's compiler and WINDOWS_BUILD_DIR or EMULATED_BUILD_DIR naming
# itself, where the folders declare those tests alone; ctest takes them in
# with its own.
if(CMAKE_CROSSCOMPILING)
  if(WIN32)
    set(end_to_end_target -DWINDOWS_BUILD_DIR=${CMAKE_BINARY_DIR} -DWINDOWS_ARCH=${MINGW_ARCH})
    set(end_to_end_needs stamprename linesift start_program)
  else()
    # The emulator's command reaches that build as a list (| for ; on the
    # way).
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR | emulator_command)
    set(end_to_end_target -DEMULATED_BUILD_DIR=${CMAKE_BINARY_DIR} -DEMULATOR_COMMAND=${emulator_command})
    set(end_to_end_needs stamprename linesift fixed_clock no_rename_noreplace copy_faults)
  endif()
  include(ExternalProject)
  ExternalProject_Add(end_to_end_tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/e2e
    LIST_SEPARATOR |
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      ${end_to_end_target}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  # The programs are declared after this file, which DEPENDS would need.
  add_dependencies(end_to_end_tests ${end_to_end_needs})
  file(WRITE ${CMAKE_BINARY_DIR}/end_to_end_tests.cmake "subdirs(\"${CMAKE_BINARY_DIR}/e2e\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/end_to_end_tests.cmake)

  if(WIN32)
    # Programs that Wine cannot run end silently with status 0: no test of
    # them, unit tests included, runs unless they are seen to work. The tests
    # name that fixture alone (gtest_discover_tests loses a list of them), so
    # the prefix's server stops after its tests as well.
    add_test(NAME windows_programs_start
      COMMAND ${PROJECT_SOURCE_DIR}/testing/scripts/check_windows_programs_start.sh
              ${CMAKE_BINARY_DIR}/wine.sh $<TARGET_FILE:start_program> ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(windows_programs_start PROPERTIES
      FIXTURES_SETUP windows_programs FIXTURES_REQUIRED wine TIMEOUT 300)
    set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP "wine;windows_programs")
  endif()
endif()
# The Linux programs need the C library only (the sanitizers bring their
# own). A build for WINDOWS_BUILD_DIR or EMULATED_BUILD_DIR has no programs
# of its own.
if(NOT WIN32 AND NOT SANITIZED_BUILD AND NOT WINDOWS_BUILD_DIR AND NOT EMULATED_BUILD_DIR)
  add_test(NAME linux_libraries
    COMMAND ${PROJECT_SOURCE_DIR}/testing/scripts/check_linux_libraries.sh $<TARGET_FILE:stamprename> $<TARGET_FILE:linesift>)
endif()
if(WIN32)
  # The Windows programs stand alone: they import no DLL but the system's.
  find_program(MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
  if(MINGW_OBJDUMP)
    add_test(NAME windows_imports
      COMMAND ${PROJECT_SOURCE_DIR}/testing/scripts/check_windows_imports.sh $<TARGET_FILE:stamprename> $<TARGET_FILE:linesift>)
  endif()
endif()
