# The release packages that `make dist` puts in dist/: the Windows program as a zip to unpack
# anywhere, kestrin-convert as a Debian package.
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
# The builds keep debug information for the tests; users get the programs without it.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Everything at the top of the zip; the texts with Windows line ends, for Notepad.
  configure_file(${PROJECT_SOURCE_DIR}/shell/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  # The licence file: Kestrin's licence, then the notices of the libraries built into the
  # programs, libexif's from the source package it is built from (so made once it is fetched).
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DKESTRIN_LICENCE=${PROJECT_SOURCE_DIR}/LICENSE
            -DNOTICES=${PROJECT_SOURCE_DIR}/shell/THIRD-PARTY.txt.in
            -DLIBEXIF_DOWNLOAD_DIR=${LIBEXIF_DOWNLOAD_DIR} -DLIBEXIF_SOURCE_DIR=${LIBEXIF_SOURCE_DIR}
            -DOUTPUT=${PROJECT_BINARY_DIR}/LICENSE.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_licence.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/shell/THIRD-PARTY.txt.in
            ${PROJECT_SOURCE_DIR}/cmake/windows_licence.cmake ${LIBEXIF_FETCHED}
    COMMENT "Writing the zip's licence file with the libraries' notices"
  )
  add_custom_target(windows_licence ALL DEPENDS ${PROJECT_BINARY_DIR}/LICENSE.txt)
  install(TARGETS kestrin kestrin-convert RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kestrin-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # Whatever the native build installs, with the files Debian asks of a package: the licence as
  # a machine-readable copyright file, the changelogs compressed. Everything comes from files in
  # the repository, nothing from the clock, so a build of the same source gives the same files.
  include(${PROJECT_SOURCE_DIR}/cmake/gzip.cmake)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME kestrin-convert)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrin developers <kestrin@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts Sony Cyber Shot DSC-F PMP pictures to JPEG")
  set(CPACK_PACKAGE_DESCRIPTION "kestrin-convert turns the .PMP picture files of \
Sony's Cyber Shot DSC-F\n\
cameras into ordinary JPEG files, keeping the camera's header as a trailing\n\
JPEG comment and its dates as the file times, as the Kestrin window does on\n\
Windows.")
  # Depends from the libraries the program loads, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian-changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${DEBIAN_CHANGELOG})
  file(STRINGS ${DEBIAN_CHANGELOG} latest_entry LIMIT_COUNT 1)
  if(NOT latest_entry MATCHES "^kestrin-convert \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "${DEBIAN_CHANGELOG} starts with \"${latest_entry}\", "
      "not an entry for version ${PROJECT_VERSION}")
  endif()

  # The MIT text below its copyright line, as the copyright format's indented licence text.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$" found "${licence}")
  if(NOT found)
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" above its text")
  endif()
  string(REGEX REPLACE "\n\n" "\n.\n" KESTRIN_LICENSE_TEXT " ${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " KESTRIN_LICENSE_TEXT "${KESTRIN_LICENSE_TEXT}")
  set(doc_folder ${PROJECT_BINARY_DIR}/doc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in ${doc_folder}/copyright @ONLY)

  kestrin_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG ${doc_folder}/changelog.gz)
  kestrin_gzip(${DEBIAN_CHANGELOG} ${doc_folder}/changelog.Debian.gz)
  add_custom_target(kestrin-convert-changelogs ALL
    DEPENDS ${doc_folder}/changelog.gz ${doc_folder}/changelog.Debian.gz)
  install(FILES ${doc_folder}/copyright ${doc_folder}/changelog.gz ${doc_folder}/changelog.Debian.gz
    DESTINATION share/doc/kestrin-convert)
endif()

include(CPack)
