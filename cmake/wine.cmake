# A Windows cross build's tests run under Wine, in a prefix in the build
# tree, through wine.sh; after the tests that need it, one stops the
# prefix's server. 32-bit programs go straight to the 32-bit loader
# (Debian's wine32), so that a 32-bit library preloaded into it never
# passes through the 64-bit one. Without wine32 they go to wine64, which
# cannot run them, and windows_programs_start fails.
if(MINGW_ARCH STREQUAL "i686")
  find_program(WINE_LOADER NAMES wine wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
else()
  find_program(WINE_LOADER NAMES wine64 PATHS /usr/lib/wine REQUIRED)
endif()
find_program(WINE_SERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${PROJECT_SOURCE_DIR}/testing/wine.sh.in ${CMAKE_BINARY_DIR}/wine.sh @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine.sh)
add_test(NAME wine_server_stop COMMAND ${CMAKE_BINARY_DIR}/wine.sh --stop)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)
