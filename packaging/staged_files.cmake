# Run by cpack once it has installed what a package holds into its staging
# directory, and before it packs that: each directory there becomes 755,
# whatever the builder's umask took from the mode it was made with (the
# install sets the files' modes itself).
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
set(directories ${CPACK_TEMPORARY_DIRECTORY})
foreach(path IN LISTS staged)
  if(IS_DIRECTORY ${path} AND NOT IS_SYMLINK ${path})
    list(APPEND directories ${path})
  endif()
endforeach()
file(CHMOD ${directories} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
