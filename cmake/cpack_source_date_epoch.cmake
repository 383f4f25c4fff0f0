# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the archives take their file times
# from SOURCE_DATE_EPOCH, which is the last commit's time unless the caller set it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_BRENVIK_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_result)
  if(NOT git_result EQUAL 0 OR epoch STREQUAL "")
    message(FATAL_ERROR "No SOURCE_DATE_EPOCH and no commit in ${CPACK_BRENVIK_SOURCE_DIR} to take it from")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
