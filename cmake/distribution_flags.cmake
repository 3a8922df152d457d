# The hardening a released program is built with on its platform, on top of Kestrin's own flags:
# Debian's build flags for the native build, as its packages get them from dpkg-buildflags, and
# their MinGW-w64 counterparts for the Windows one. The sanitizer builds check the calls
# themselves and leave them out.
if(KESTRIN_SANITIZE OR KESTRIN_THREAD_SANITIZE)
  return()
endif()

if(WIN32)
  # Checked string and memory calls and a guard on every stack frame with an array, the guard's
  # library (libssp) linked in statically like the rest of the runtime; an image that may be
  # loaded anywhere and whose data never runs. libexif's configure gets the compile flags too.
  set(KESTRIN_HARDENING_C_FLAGS "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
  add_compile_options(-fstack-protector-strong)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()
# Run in the source tree, whose path its -ffile-prefix-map takes out of the debug information.
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# Probes of every page a large stack frame takes, so that it cannot jump over the guard page:
# Debian's default from its next release on.
string(APPEND CMAKE_C_FLAGS " ${debian_CPPFLAGS} ${debian_CFLAGS} -fstack-clash-protection")
string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS} -fstack-clash-protection")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${debian_LDFLAGS}")
