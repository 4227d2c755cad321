# SPDX-License-Identifier: MIT
# zu_add_program(<name> SOURCES <src>... LIBRARIES <lib>...)
#
# A program of this package. Its build-tree binary carries the kit's base
# directory first, then this build's library directory, as DT_RUNPATH (so
# LD_LIBRARY_PATH can still put a test library ahead). The installed binary
# carries the kit's base directory only: no path into a build tree survives
# installation.
#
# CMake's own build RPATH is not used: it pads the entry with ':' for later
# rewriting, and an empty entry makes the dynamic loader search the current
# directory.
function(zu_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(${name} PRIVATE
    "LINKER:--enable-new-dtags"
    "LINKER:-rpath,${ZUSDK_BASE_RUNPATH}:${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\" NEW_RPATH \"${ZUSDK_BASE_RUNPATH}\")")
endfunction()
