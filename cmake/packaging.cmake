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
  # Whatever the native build installs, and the licence as the package's copyright file.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME kestrin-convert)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Kestrin developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts Sony Cyber Shot DSC-F PMP pictures to JPEG")
  set(CPACK_PACKAGE_DESCRIPTION "kestrin-convert turns the .PMP picture files of Sony's Cyber\n\
Shot DSC-F cameras into ordinary JPEG files, keeping the camera's header as a\n\
trailing JPEG comment and its dates as the file times, as the Kestrin window\n\
does on Windows.")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/kestrin-convert
    RENAME copyright)
  # Depends from the libraries the program actually loads; a static build loads none.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
