# SPDX-License-Identifier: MIT
# What a developer who uses the kit libraries gets, and the Debian package.
#
# - pkg-config files libzudiskinfo.pc and libzusysinfo.pc, written at install
#   time so they name the prefix actually installed to (cmake --install
#   --prefix), DESTDIR honoured.
# - The CMake package zusdk-system: find_package(zusdk-system) gives the
#   imported targets zusdk::zudiskinfo and zusdk::zusysinfo; the version file
#   accepts any 1.x request.
# - The copyright file, and `cpack -G DEB` for zusdk-system_<version>_<arch>.deb.
#
# Included once, at the end of the top-level CMakeLists.txt, after the
# libraries exist.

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
         TYPE FILE FILES \"${final}\")")
endfunction()

zu_install_pkgconfig(libzudiskinfo ${PROJECT_SOURCE_DIR}/lib/libzudiskinfo/libzudiskinfo.pc.in)
zu_install_pkgconfig(libzusysinfo ${PROJECT_SOURCE_DIR}/lib/libzusysinfo/libzusysinfo.pc.in)

# --- CMake package ---------------------------------------------------------
install(EXPORT zusdk-system-targets
  NAMESPACE zusdk::
  FILE zusdk-system-targets.cmake
  DESTINATION ${ZUSDK_CMAKE_PACKAGE_DIR})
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
  DESTINATION ${ZUSDK_CMAKE_PACKAGE_DIR})

# --- Documentation ---------------------------------------------------------
install(FILES ${ZUSDK_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- Debian package --------------------------------------------------------
# One binary package holding the programs, the kit libraries and their
# development files. dpkg-shlibdeps finds the run-time dependencies; it runs
# in the staging root, so the kit directory is named relative to it, where the
# programs' DT_RUNPATH entry has no meaning.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zusdk-system)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR zusdk)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "zusdk system tools: host and disk information")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zusdk maintainers <maintainers@users.noreply.c-seed-357428cb.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The system package of the zusdk development kit: hostprobe prints the
system's identity (architecture, distribution, kernel, firmware serial),
drivescan lists the disks and drivereport describes each of them.
.
It also holds the kit libraries libzusysinfo and libzudiskinfo, installed
in /usr/lib/zusdk/zusdk-base, with their headers, pkg-config files and
CMake package.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX REPLACE "^/+" "" _zusdk_staged_libdir "${CPACK_PACKAGING_INSTALL_PREFIX}/${ZUSDK_BASE_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_zusdk_staged_libdir})
# What only the package carries (changelog, lintian overrides) and the
# compression Debian wants (gzip -9n) are added in the staging tree, after
# installation and before the archive. The version has no Debian revision:
# a native package, whose changelog is changelog.gz.
configure_file(${ZUSDK_PACKAGING_DIR}/changelog.in
  ${ZUSDK_PACKAGING_BINARY_DIR}/changelog @ONLY)
set(ZUSDK_DEB_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(ZUSDK_DEB_MANDIR ${CMAKE_INSTALL_MANDIR})
configure_file(${ZUSDK_PACKAGING_DIR}/deb-finish.cmake.in
  ${ZUSDK_PACKAGING_BINARY_DIR}/deb-finish.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${ZUSDK_PACKAGING_BINARY_DIR}/deb-finish.cmake)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/build-[^/]*/")
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
include(CPack)
