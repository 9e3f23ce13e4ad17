# Run by cpack once it has made the packages and before it copies them into
# the build directory: rewrites what CPack leaves to the builder's file
# system, user and umask (packaging/reproducible_package.py), then lists the
# packages in SHA256SUMS beside them, which `sha256sum -c SHA256SUMS` checks.
if(NOT CPACK_PROJECT_PYTHON)
  message(FATAL_ERROR "Making the packages needs Python 3, which the configuration did not find")
endif()
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND ${CPACK_PROJECT_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reproducible_package.py ${package} $ENV{SOURCE_DATE_EPOCH}
    COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 ${package} hash)
  cmake_path(GET package FILENAME name)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
