# SPDX-License-Identifier: MIT
# zu::warnings: the warnings this project's own code is built with, one
# INTERFACE target. ZUSDK_WERROR makes them errors (tools/setup.sh test, and
# so CI, turns it on).
#
# zu_link_warnings(<dir>) links it into every target built from sources in
# <dir> and below, so a target added later needs nothing of its own; the
# top-level CMakeLists.txt calls it once, after all targets exist.
option(ZUSDK_WERROR "Treat compiler warnings as errors" OFF)

add_library(zu_warnings INTERFACE)
add_library(zu::warnings ALIAS zu_warnings)
target_compile_options(zu_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion -Wsign-conversion -Wdouble-promotion
  -Wformat=2 -Wcast-qual -Wundef -Wimplicit-fallthrough -Wmissing-declarations
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>
  $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes -Wmissing-prototypes>
  $<$<BOOL:${ZUSDK_WERROR}>:-Werror>)

function(zu_link_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:zu::warnings>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zu_link_warnings(${subdir})
  endforeach()
endfunction()
