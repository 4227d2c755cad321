# SPDX-License-Identifier: MIT
# What a program of another project needs of the two shared libraries,
# carried by their targets (and so by the exported zusdk:: targets too)
# rather than left to it.
#
# - libzusysinfo's header returns std::string of the C++11 library, so its
#   users compile as C++11 or later. This tree's own standard is set for its
#   own directories only (CMAKE_CXX_STANDARD), which reach no parent project.
# - The run-time path to the libraries. An installed package's targets get
#   it from their config file (packaging/zusdk-system-config.cmake.in). A
#   parent project that adds this one with add_subdirectory links the build
#   tree's targets: its programs get the directory the libraries will be in
#   once installed, the parent's own when it installs them (ZUSDK_INSTALL),
#   else the kit's. This project's own programs and tests carry no such
#   entry: the programs have theirs (ZusdkProgram.cmake), and a test runs on
#   the build's libraries, never on an installed copy.
target_compile_features(zusysinfo PUBLIC cxx_std_11)

if(NOT PROJECT_IS_TOP_LEVEL)
  if(ZUSDK_INSTALL)
    set(_zusdk_installed_libdir ${CMAKE_INSTALL_PREFIX}/${ZUSDK_BASE_LIBDIR})
  else()
    set(_zusdk_installed_libdir ${ZUSDK_BASE_RUNPATH})
  endif()
  foreach(_zusdk_library zudiskinfo zusysinfo)
    target_link_options(${_zusdk_library} INTERFACE
      "$<BUILD_INTERFACE:LINKER:-rpath,${_zusdk_installed_libdir}>")
  endforeach()
endif()
