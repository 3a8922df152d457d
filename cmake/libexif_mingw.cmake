# libexif for the Windows build: Debian's source package, fetched into the build tree, built
# with the MinGW compiler by its own configure and make, and linked statically. Link
# Kestrin::libexif for its headers and library.
include(ExternalProject)
include(ProcessorCount)
find_program(MAKE_PROGRAM NAMES make gmake REQUIRED)
ProcessorCount(jobs)
if(jobs EQUAL 0)
  set(jobs 1)
endif()

# The Debian source package's files, and the source unpacked from them.
set(LIBEXIF_DOWNLOAD_DIR ${CMAKE_BINARY_DIR}/libexif-src)
set(LIBEXIF_SOURCE_DIR ${LIBEXIF_DOWNLOAD_DIR}/libexif)
set(LIBEXIF_INSTALL_DIR ${CMAKE_BINARY_DIR}/libexif/install)
set(LIBEXIF_LIBRARY ${LIBEXIF_INSTALL_DIR}/lib/libexif.a)
# configure gets neither Kestrin's flags nor its warnings as errors: libexif is built as its
# authors build it, with the release's hardening.
ExternalProject_Add(libexif_build
  PREFIX ${CMAKE_BINARY_DIR}/libexif
  DOWNLOAD_DIR ${LIBEXIF_DOWNLOAD_DIR}
  SOURCE_DIR ${LIBEXIF_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/libexif/build
  INSTALL_DIR ${LIBEXIF_INSTALL_DIR}
  DOWNLOAD_COMMAND ${PROJECT_SOURCE_DIR}/cmake/fetch_libexif.sh
                   ${LIBEXIF_DOWNLOAD_DIR} ${LIBEXIF_SOURCE_DIR}
  UPDATE_COMMAND ""
  CONFIGURE_COMMAND ${LIBEXIF_SOURCE_DIR}/configure --host=i686-w64-mingw32
                    CC=${CMAKE_C_COMPILER} "CFLAGS=-O2 ${KESTRIN_HARDENING_C_FLAGS}"
                    --prefix=<INSTALL_DIR>
                    --disable-shared --enable-static --disable-nls --disable-docs
  # The library and its headers only: no tests, examples or documentation.
  BUILD_COMMAND ${MAKE_PROGRAM} -j${jobs} -C libexif
  INSTALL_COMMAND ${MAKE_PROGRAM} -C libexif install
  BUILD_BYPRODUCTS ${LIBEXIF_LIBRARY}
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON
)

# Done once the source is in the build tree, for what is made from it besides the library.
ExternalProject_Get_Property(libexif_build STAMP_DIR)
set(LIBEXIF_FETCHED ${STAMP_DIR}/libexif_build-download)

# The folder must exist before the first build installs into it.
file(MAKE_DIRECTORY ${LIBEXIF_INSTALL_DIR}/include)
add_library(Kestrin::libexif STATIC IMPORTED GLOBAL)
set_target_properties(Kestrin::libexif PROPERTIES
  IMPORTED_LOCATION ${LIBEXIF_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LIBEXIF_INSTALL_DIR}/include)
add_dependencies(Kestrin::libexif libexif_build)
