# Read by cpack before it makes a package: every date it stores is
# SOURCE_DATE_EPOCH, the environment's where it is set, otherwise the one
# the configuration found (packaging/cpack.cmake).
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PROJECT_DATE_EPOCH})
endif()
