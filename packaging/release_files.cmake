# Run by cpack once it has made the packages and before it copies them into
# the build directory: gives each zip a fixed order and dates, then lists
# the packages in SHA256SUMS beside them, which `sha256sum -c SHA256SUMS`
# checks.
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    execute_process(
      COMMAND ${CPACK_PROJECT_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reproducible_zip.py ${package} $ENV{SOURCE_DATE_EPOCH}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(SHA256 ${package} hash)
  cmake_path(GET package FILENAME name)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
