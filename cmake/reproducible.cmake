# What the build writes depends only on the sources, not on where or when it runs: paths of the
# source and build folders are replaced in debug information and in __FILE__, a Windows executable
# carries no link time, and folders that install rules create get fixed permissions instead of the
# builder's umask. File times in the packages come from SOURCE_DATE_EPOCH, which the packaging
# steps take from the last commit when it is not set.
#
# The build folder's map comes last: that folder may lie inside the source folder, and GCC tries
# the option given last first. Only the compilers take it (not the resource compiler).
set(_prefix_maps "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
if(NOT BRENVIK_DEPS_DIR MATCHES "^${PROJECT_SOURCE_DIR}/")
  list(APPEND _prefix_maps "-ffile-prefix-map=${BRENVIK_DEPS_DIR}=deps")
endif()
list(APPEND _prefix_maps "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
foreach(_map IN LISTS _prefix_maps)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_map}>")
endforeach()
if(WIN32)
  # Without it, the PE header holds the time of the link.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# BRENVIK_SOURCE_DATE_EPOCH_STAMP: a file holding SOURCE_DATE_EPOCH, rewritten (by the target
# brenvik_source_date_epoch, run on every build) only when it changes. What stamps file times
# depends on it.
set(BRENVIK_SOURCE_DATE_EPOCH_STAMP "${PROJECT_BINARY_DIR}/source-date-epoch")
add_custom_target(brenvik_source_date_epoch
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}" "-DSTAMP=${BRENVIK_SOURCE_DATE_EPOCH_STAMP}"
          -P "${PROJECT_SOURCE_DIR}/cmake/source_date_epoch_stamp.cmake"
  BYPRODUCTS "${BRENVIK_SOURCE_DATE_EPOCH_STAMP}"
  VERBATIM)
