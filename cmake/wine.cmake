# A Windows cross build's tests run under Wine, in a prefix in the build
# tree, through wine.sh; after the tests that need it, one stops the
# prefix's server.
find_program(WINE_LOADER NAMES wine64 PATHS /usr/lib/wine REQUIRED)
find_program(WINE_SERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${PROJECT_SOURCE_DIR}/testing/wine.sh.in ${CMAKE_BINARY_DIR}/wine.sh @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine.sh)
add_test(NAME wine_server_stop COMMAND ${CMAKE_BINARY_DIR}/wine.sh --stop)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)
