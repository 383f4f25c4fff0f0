# The software centres' metadata (AppStream), from dist/linux/com.corvane.stable.metainfo.xml.in:
# its release carries the project's version and the date of that version's entry in the Debian
# changelog, the newest one. A changelog whose newest entry is another version stops the
# configuration, so the metadata never lists a release the package is not.
set(metainfo_source "${PROJECT_SOURCE_DIR}/dist/linux/com.corvane.stable.metainfo.xml.in")
set(metainfo_changelog "${PROJECT_SOURCE_DIR}/dist/linux/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${metainfo_changelog}")

file(STRINGS "${metainfo_changelog}" metainfo_first_line LIMIT_COUNT 1)
if(NOT metainfo_first_line MATCHES "^brenvik-hub \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest entry of ${metainfo_changelog} is not version ${PROJECT_VERSION}")
endif()
# Its trailer line: " -- Name <address>  Tue, 15 Dec 2026 12:00:00 +0000".
file(STRINGS "${metainfo_changelog}" metainfo_trailers REGEX "^ -- ")
list(GET metainfo_trailers 0 metainfo_trailer)
if(NOT metainfo_trailer MATCHES ", ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "No date in the trailer of the newest entry of ${metainfo_changelog}")
endif()
set(metainfo_day "${CMAKE_MATCH_1}")
set(metainfo_month_name "${CMAKE_MATCH_2}")
set(metainfo_year "${CMAKE_MATCH_3}")
set(metainfo_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND metainfo_months "${metainfo_month_name}" metainfo_month)
if(metainfo_month LESS 0)
  message(FATAL_ERROR "No month in the trailer of the newest entry of ${metainfo_changelog}")
endif()
math(EXPR metainfo_month "${metainfo_month} + 1")
foreach(part metainfo_month metainfo_day)
  if(${part} LESS 10)
    string(PREPEND ${part} "0")
  endif()
endforeach()
set(BRENVIK_RELEASE_DATE "${metainfo_year}-${metainfo_month}-${metainfo_day}")

set(metainfo_configured "${PROJECT_BINARY_DIR}/com.corvane.stable.metainfo.xml.in")
configure_file("${metainfo_source}" "${metainfo_configured}" @ONLY)

# The texts in every language come from the catalogues when building, together with the menu
# entry's (dist/texts/desktop_files.py): BRENVIK_DESKTOP_ENTRY and BRENVIK_METAINFO, built by the
# target brenvik_desktop_files.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(BRENVIK_METAINFO "${PROJECT_BINARY_DIR}/com.corvane.stable.metainfo.xml")
set(BRENVIK_DESKTOP_ENTRY "${PROJECT_BINARY_DIR}/com.corvane.stable.desktop")
set(desktop_template "${PROJECT_SOURCE_DIR}/dist/linux/com.corvane.stable.desktop.in")
file(GLOB desktop_catalogues CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/web/messages/*.txt")
add_custom_command(
  OUTPUT "${BRENVIK_DESKTOP_ENTRY}" "${BRENVIK_METAINFO}"
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/dist/texts/desktop_files.py"
          --messages "${PROJECT_SOURCE_DIR}/web/messages"
          --desktop-template "${desktop_template}" --desktop "${BRENVIK_DESKTOP_ENTRY}"
          --metainfo-template "${metainfo_configured}" --metainfo "${BRENVIK_METAINFO}"
  DEPENDS "${PROJECT_SOURCE_DIR}/dist/texts/desktop_files.py" "${PROJECT_SOURCE_DIR}/dist/texts/catalogue.py"
          "${desktop_template}" "${metainfo_configured}" ${desktop_catalogues}
  COMMENT "Writing the menu entry and the software centres' metadata in every language"
  VERBATIM)
add_custom_target(brenvik_desktop_files ALL DEPENDS "${BRENVIK_DESKTOP_ENTRY}" "${BRENVIK_METAINFO}")
