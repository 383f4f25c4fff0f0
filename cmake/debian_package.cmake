# The Debian package, built by CPack from the install rules (`cpack -G DEB` in a build made with
# the package preset). Shared-library dependencies come from dpkg-shlibdeps; the icon cache and
# the menu are refreshed by the file triggers that hicolor-icon-theme and desktop-file-utils
# already hold on their folders, so the package carries no maintainer scripts.
include(GNUInstallDirs)

set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/brenvik-hub")
set(changelog_source "${PROJECT_SOURCE_DIR}/dist/linux/changelog")
set(changelog_gz "${PROJECT_BINARY_DIR}/changelog.gz")
# Compressed as Debian wants it (best, no name or time stamp), again whenever the text changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog_source}")
execute_process(COMMAND gzip -9 -n -c "${changelog_source}" OUTPUT_FILE "${changelog_gz}"
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${changelog_source}")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/dist/linux/copyright" "${changelog_gz}" DESTINATION "${doc_dir}")

# The manual page, compressed the same way.
set(manual_source "${PROJECT_SOURCE_DIR}/dist/linux/brenvik-hub.1")
set(manual_gz "${PROJECT_BINARY_DIR}/brenvik-hub.1.gz")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manual_source}")
execute_process(COMMAND gzip -9 -n -c "${manual_source}" OUTPUT_FILE "${manual_gz}" RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${manual_source}")
endif()
install(FILES "${manual_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The third-party notice inside the package and the bill of materials (CycloneDX) beside it, both
# from the pinned versions of what the package bundles (the browser logos in the executable).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(deb_name "brenvik-hub_${PROJECT_VERSION}_amd64.deb")
set(deb_notice "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES")
set(deb_bill_of_materials "${PROJECT_BINARY_DIR}/brenvik-hub_${PROJECT_VERSION}_amd64.cdx.json")
add_custom_command(
  OUTPUT "${deb_notice}" "${deb_bill_of_materials}"
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/bill_of_materials.py" --platform linux
          --source "${PROJECT_SOURCE_DIR}" --deps "${BRENVIK_DEPS_DIR}" --version "${PROJECT_VERSION}"
          --artefact "${deb_name}" --notice "${deb_notice}" --bom "${deb_bill_of_materials}"
  DEPENDS brenvik_source_date_epoch "${BRENVIK_SOURCE_DATE_EPOCH_STAMP}"
          "${PROJECT_SOURCE_DIR}/tools/bill_of_materials.py" "${PROJECT_SOURCE_DIR}/dist/licenses/browser-logos.txt"
          "${PROJECT_SOURCE_DIR}/package-lock.json"
  COMMENT "Listing what the Debian package bundles"
  VERBATIM)
add_custom_target(deb_bill_of_materials ALL DEPENDS "${deb_notice}" "${deb_bill_of_materials}")
install(FILES "${deb_notice}" DESTINATION "${doc_dir}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brenvik-hub)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Corvane <packages@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray hub of the Corvane download companion")
# Wrapped by hand: the control file keeps the lines as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Corvane Stable lives in the notification area and keeps the companion, a\n"
       "local download service on 127.0.0.1:8765, available to the Corvane browser\n"
       "extension: it starts and stops the companion, shows a notice for every\n"
       "download the companion begins, and walks through setting up the extension\n"
       "in the installed browsers.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# File times in the package: SOURCE_DATE_EPOCH, from the last commit unless it is set.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_source_date_epoch.cmake")
set(CPACK_BRENVIK_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
# The pages name Noto Sans CJK for Japanese and Chinese and Noto Sans Arabic for Arabic; without
# them the engine falls back to whatever the system has.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-core")
if(BRENVIK_INSTALL_DEVELOPMENT_BUNDLE)
  # The development companion runs on the system's Node.js.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs")
  string(APPEND CPACK_PACKAGE_DESCRIPTION_SUMMARY " (development build)")
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\n\nThis is a development build: it ships the development companion, which\n"
         "answers the hub and the extension but prepares no real downloads.")
endif()
include(CPack)
