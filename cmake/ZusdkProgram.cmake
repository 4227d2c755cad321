# SPDX-License-Identifier: MIT
# zu_add_program(<name> SOURCES <src>... LIBRARIES <lib>...)
#
# A program of this package. Its build-tree binary carries the kit's base
# directory first, then this build's library directory, as DT_RUNPATH (so
# LD_LIBRARY_PATH can still put a test library ahead). The installed binary
# carries the kit's base directory only: no path into a build tree survives
# installation. The build's directory is named from the program's own
# ($ORIGIN): the installed entry is rewritten in place, in a string table
# whose size the build-tree entry fixes, and a length that depends on where
# the tree was built would make each checkout's package differ.
#
# CMake's own build RPATH is not used: it pads the entry with ':' for later
# rewriting, and an empty entry makes the dynamic loader search the current
# directory. The linker options come from a response file, since CMake
# escapes a '$' on the command line into something else for each generator.
file(RELATIVE_PATH _zu_libdir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(ZUSDK_PROGRAM_RUNPATH_OPTIONS ${CMAKE_BINARY_DIR}/program-runpath.rsp)
file(CONFIGURE OUTPUT ${ZUSDK_PROGRAM_RUNPATH_OPTIONS} CONTENT
  "-Wl,--enable-new-dtags -Wl,-rpath,'${ZUSDK_BASE_RUNPATH}:$ORIGIN/${_zu_libdir}'\n" @ONLY)
function(zu_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(${name} PRIVATE "@${ZUSDK_PROGRAM_RUNPATH_OPTIONS}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZUSDK_PROGRAM_RUNPATH_OPTIONS})
  if(ZUSDK_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\" NEW_RPATH \"${ZUSDK_BASE_RUNPATH}\")"
      COMPONENT runtime)
  endif()
endfunction()
