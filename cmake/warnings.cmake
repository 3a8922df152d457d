# Warnings on and treated as errors for what Kestrin builds itself, and for nothing else:
# GoogleTest's sources (added as a subdirectory from outside the tree) and libexif's cross build
# are compiled as their authors compile them.
include_guard(GLOBAL)
set(KESTRIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)

# Gives the warnings to every compiled target defined in `directory` and in its subdirectories
# under `root`, so a target added later has them without asking. Call it once, at the end of
# the top-level CMakeLists.txt, when every target exists.
function(kestrin_warnings_below root directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      # C and C++ only: the resource compiler takes none of these.
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:${KESTRIN_WARNINGS}>")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX root ${subdirectory} NORMALIZE ours)
    if(ours)
      kestrin_warnings_below(${root} ${subdirectory})
    endif()
  endforeach()
endfunction()
