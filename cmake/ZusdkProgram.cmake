# SPDX-License-Identifier: MIT
# zu_add_program(<name> SOURCES <src>... LIBRARIES <lib>...)
#
# A program of this package. It carries the kit's base directory first, then
# the directory of the libraries it was built or installed with, named from
# the program's own ($ORIGIN), as DT_RUNPATH (so LD_LIBRARY_PATH can still
# put a test library ahead). The build tree is laid out as an install is, so
# one entry serves both: a tree installed under another prefix, or moved,
# starts without the package, and where the tree was built changes no byte.
# Only an install whose bindir lies elsewhere relative to the kit's directory
# (CMAKE_INSTALL_BINDIR outside the prefix, or not one level below it) has
# its entry rewritten, in place: the new one must not be longer.
#
# CMake's own build RPATH is not used: it pads the entry with ':' for later
# rewriting, and an empty entry makes the dynamic loader search the current
# directory. The linker options come from a response file, since CMake
# escapes a '$' on the command line into something else for each generator.
file(RELATIVE_PATH _zu_libdir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(ZUSDK_PROGRAM_RUNPATH "${ZUSDK_BASE_RUNPATH}:$ORIGIN/${_zu_libdir}")
set(ZUSDK_PROGRAM_RUNPATH_OPTIONS ${PROJECT_BINARY_DIR}/program-runpath.rsp)
file(CONFIGURE OUTPUT ${ZUSDK_PROGRAM_RUNPATH_OPTIONS} CONTENT
  "-Wl,--enable-new-dtags -Wl,-rpath,'${ZUSDK_PROGRAM_RUNPATH}'\n" @ONLY)

# Run at install time, in the install script of each program.
set(_zu_program_install_code [=[
  set(zu_bindir "@CMAKE_INSTALL_BINDIR@")
  if(NOT IS_ABSOLUTE "${zu_bindir}")
    set(zu_bindir "${CMAKE_INSTALL_PREFIX}/${zu_bindir}")
  endif()
  file(RELATIVE_PATH zu_libdir "${zu_bindir}" "${CMAKE_INSTALL_PREFIX}/@ZUSDK_BASE_LIBDIR@")
  set(zu_runpath "@ZUSDK_BASE_RUNPATH@:$ORIGIN/${zu_libdir}")
  if(NOT zu_runpath STREQUAL "@ZUSDK_PROGRAM_RUNPATH@")
    file(RPATH_CHANGE FILE "$ENV{DESTDIR}${zu_bindir}/@name@"
         OLD_RPATH "@ZUSDK_PROGRAM_RUNPATH@" NEW_RPATH "${zu_runpath}")
  endif()
]=])

function(zu_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(${name} PRIVATE "@${ZUSDK_PROGRAM_RUNPATH_OPTIONS}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZUSDK_PROGRAM_RUNPATH_OPTIONS})
  if(ZUSDK_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    string(CONFIGURE "${_zu_program_install_code}" code @ONLY)
    install(CODE "${code}" COMPONENT runtime)
  endif()
endfunction()
