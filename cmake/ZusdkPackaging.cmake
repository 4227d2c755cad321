# SPDX-License-Identifier: MIT
# What a developer who uses the kit libraries gets, and the Debian package.
#
# - pkg-config files libzudiskinfo.pc and libzusysinfo.pc, written at install
#   time so they name the prefix actually installed to (cmake --install
#   --prefix), DESTDIR honoured.
# - The CMake package zusdk-system: find_package(zusdk-system) gives the
#   imported targets zusdk::zudiskinfo and zusdk::zusysinfo; the version file
#   accepts a request of the same major version up to the installed one
#   (1.0 from an installed 1.0.0, not 1.1).
# - The copyright file, and `cpack -G DEB` for two Debian packages, as Debian
#   lays out a library with its tools: zusdk-system (component runtime: the
#   programs, the libraries, section-1 pages) and zusdk-system-dev (component
#   dev: headers, .so links, .pc files, the CMake package, section-3 pages).
#
# Included once, at the end of the top-level CMakeLists.txt, after the
# libraries exist, when install rules are wanted (ZUSDK_INSTALL); the Debian
# packages only when this is the top-level project.

include(CMakePackageConfigHelpers)

set(ZUSDK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZUSDK_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
set(ZUSDK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(ZUSDK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zusdk-system)

# --- pkg-config ------------------------------------------------------------
# Configure time fills in everything but the prefix; install time fills in
# the prefix. The libraries' directory is the kit's own, outside the linker's
# default path, so Libs carries it as an rpath too: a consumer runs without
# LD_LIBRARY_PATH.
function(zu_install_pkgconfig module template)
  set(ZUSDK_PC_PREFIX "@ZUSDK_PC_PREFIX@") # kept for the install-time pass
  set(partial ${ZUSDK_PACKAGING_BINARY_DIR}/${module}.pc.in)
  set(final ${ZUSDK_PACKAGING_BINARY_DIR}/install/${module}.pc)
  configure_file(${template} ${partial} @ONLY)
  install(CODE "
    set(ZUSDK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${partial}\" \"${final}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ZUSDK_PKGCONFIG_DIR}\"
         TYPE FILE FILES \"${final}\")"
    COMPONENT dev)
endfunction()

zu_install_pkgconfig(libzudiskinfo ${PROJECT_SOURCE_DIR}/lib/libzudiskinfo/libzudiskinfo.pc.in)
zu_install_pkgconfig(libzusysinfo ${PROJECT_SOURCE_DIR}/lib/libzusysinfo/libzusysinfo.pc.in)

# --- CMake package ---------------------------------------------------------
install(EXPORT zusdk-system-targets
  NAMESPACE zusdk::
  FILE zusdk-system-targets.cmake
  DESTINATION ${ZUSDK_CMAKE_PACKAGE_DIR}
  COMPONENT dev)
configure_package_config_file(
  ${ZUSDK_PACKAGING_DIR}/zusdk-system-config.cmake.in
  ${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config.cmake
  INSTALL_DESTINATION ${ZUSDK_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(
  ${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config.cmake
  ${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config-version.cmake
  DESTINATION ${ZUSDK_CMAKE_PACKAGE_DIR}
  COMPONENT dev)

# --- Documentation ---------------------------------------------------------
# Each package carries the copyright in its own documentation directory.
set(ZUSDK_DEV_PACKAGE_NAME ${PROJECT_NAME}-dev)
set(ZUSDK_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZUSDK_DEV_PACKAGE_NAME})
install(FILES ${ZUSDK_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT runtime)
install(FILES ${ZUSDK_PACKAGING_DIR}/copyright DESTINATION ${ZUSDK_DEV_DOCDIR}
  COMPONENT dev)

# --- Debian packages -------------------------------------------------------
# A parent project that installs our files packs them itself: our CPack
# settings and package target would stand in for its own.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# dpkg-shlibdeps finds the run-time dependencies; it runs in the staging
# root, so the kit directory is named relative to it, where the programs'
# DT_RUNPATH entry has no meaning. The runtime package's shlibs file tells
# dpkg-shlibdeps, for a package built against the kit libraries, that it
# needs this package.
#
# Every time stamp comes from SOURCE_DATE_EPOCH (cpack honours it for the
# archive members and their gzip headers; the changelog is dated from it);
# when unset, it is taken from the last commit, at packaging time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR zusdk)
# Empty: each package's description begins with its own summary line, and
# cpack would put this one above it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zusdk maintainers <maintainers@users.noreply.c-seed-357428cb.example>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "zusdk system tools: host and disk information
The system package of the zusdk development kit: hostprobe prints the
system's identity (architecture, distribution, kernel, firmware serial),
drivescan lists the disks and drivereport describes each of them.
.
It also holds the kit libraries libzusysinfo and libzudiskinfo, which the
programs stand on, in /usr/lib/zusdk/zusdk-base.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
string(REGEX REPLACE "^/+" "" _zusdk_staged_libdir "${CPACK_PACKAGING_INSTALL_PREFIX}/${ZUSDK_BASE_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_zusdk_staged_libdir})
configure_file(${ZUSDK_PACKAGING_DIR}/shlibs.in ${ZUSDK_PACKAGING_BINARY_DIR}/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${ZUSDK_PACKAGING_BINARY_DIR}/shlibs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ZUSDK_DEV_PACKAGE_NAME})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "zusdk system tools: development files of the kit libraries
The headers, development links, pkg-config files and CMake package of the
zusdk kit libraries: libzudiskinfo (C) describes the disks, libzusysinfo
(C++) the system's identity. With their manual pages libzudiskinfo(3) and
libzusysinfo(3).")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${PROJECT_NAME} (= ${PROJECT_VERSION})")

# What only the packages carry (changelog, lintian overrides) and the
# compression Debian wants (gzip -9n) are added in the staging trees, after
# installation and before the archives. The version has no Debian revision:
# native packages, whose changelog is changelog.gz. Each entry of the
# changelog carries the date of its release, which the manual pages show too.
set(ZUSDK_DEB_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(ZUSDK_DEB_MANDIR ${CMAKE_INSTALL_MANDIR})
configure_file(${ZUSDK_PACKAGING_DIR}/changelog.in ${ZUSDK_PACKAGING_BINARY_DIR}/changelog @ONLY)
configure_file(${ZUSDK_PACKAGING_DIR}/deb-finish.cmake.in
  ${ZUSDK_PACKAGING_BINARY_DIR}/deb-finish.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${ZUSDK_PACKAGING_BINARY_DIR}/deb-finish.cmake)
configure_file(${ZUSDK_PACKAGING_DIR}/deb-setup.cmake.in
  ${ZUSDK_PACKAGING_BINARY_DIR}/deb-setup.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${ZUSDK_PACKAGING_BINARY_DIR}/deb-setup.cmake)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build/" "/build-[^/]*/")
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
include(CPack)
