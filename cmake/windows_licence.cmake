# Writes the Windows zip's LICENSE.txt: Kestrin's licence, then the notices of the libraries
# built into the programs, with libexif's version, copyright and licence taken from the source
# package it was built from. For Notepad, lines end in CR LF and the file starts with UTF-8's
# byte-order mark: without it the Notepad of Windows 7 and 8 reads the names spelled in UTF-8
# in the ANSI code page.
# Usage: cmake -DKESTRIN_LICENCE=LICENSE -DNOTICES=THIRD-PARTY.txt.in
#   -DLIBEXIF_DOWNLOAD_DIR=... -DLIBEXIF_SOURCE_DIR=... -DOUTPUT=LICENSE.txt -P windows_licence.cmake
file(GLOB dsc ${LIBEXIF_DOWNLOAD_DIR}/libexif_*.dsc)
list(LENGTH dsc found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "expected one libexif .dsc in ${LIBEXIF_DOWNLOAD_DIR}, found: ${dsc}")
endif()
file(STRINGS ${dsc} version_line REGEX "^Version: ")
string(REGEX REPLACE "^Version: " "" LIBEXIF_VERSION "${version_line}")
# The upstream version is the Debian version without its revision.
string(REGEX REPLACE "-[^-]*$" "" LIBEXIF_UPSTREAM_VERSION "${LIBEXIF_VERSION}")

# The package's files: the .dsc and the files its Checksums-Sha256 field lists.
get_filename_component(LIBEXIF_SOURCE_FILES ${dsc} NAME)
set(LIBEXIF_SOURCE_FILES "  ${LIBEXIF_SOURCE_FILES}\n")
file(STRINGS ${dsc} dsc_lines)
set(in_checksums FALSE)
foreach(line IN LISTS dsc_lines)
  if(line MATCHES "^Checksums-Sha256:")
    set(in_checksums TRUE)
  elseif(in_checksums AND line MATCHES "^ [0-9a-f]+ [0-9]+ (.+)$")
    string(APPEND LIBEXIF_SOURCE_FILES "  ${CMAKE_MATCH_1}\n")
  else()
    set(in_checksums FALSE)
  endif()
endforeach()

file(READ ${LIBEXIF_SOURCE_DIR}/debian/copyright LIBEXIF_COPYRIGHT)
file(READ ${LIBEXIF_SOURCE_DIR}/COPYING LIBEXIF_LICENCE)
file(READ ${NOTICES} template)
string(CONFIGURE "${template}" notices @ONLY)
file(READ ${KESTRIN_LICENCE} kestrin)
string(REPLACE "\n" "\r\n" text "${kestrin}${notices}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${OUTPUT} "${byte_order_mark}${text}")
