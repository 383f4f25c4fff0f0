# Writes SOURCE_DATE_EPOCH (set, or the last commit's time) to STAMP, touching the file only when
# the value changes: steps that stamp file times depend on it, so a new commit redoes them and
# nothing else does.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${SOURCE}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_result)
  if(NOT git_result EQUAL 0 OR epoch STREQUAL "")
    message(FATAL_ERROR "No SOURCE_DATE_EPOCH and no commit in ${SOURCE} to take it from")
  endif()
endif()
set(old "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" old)
endif()
if(NOT old STREQUAL "${epoch}\n")
  file(WRITE "${STAMP}" "${epoch}\n")
endif()
