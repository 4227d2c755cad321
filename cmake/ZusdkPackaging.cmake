# SPDX-License-Identifier: MIT
# What a developer who uses the kit libraries gets, and the Debian package.
#
# - pkg-config files libzudiskinfo.pc and libzusysinfo.pc, written at install
#   time so they name the prefix actually installed to (cmake --install
#   --prefix), DESTDIR honoured.
# - The CMake package zusdk-system: find_package(zusdk-system) gives the
#   imported targets zusdk::zudiskinfo and zusdk::zusysinfo; the version file
#   accepts a request of the same major version up to the installed one
#   (1.0 from an installed 1.0.0, not 1.1). Its config file, written at
#   install time too, gives a program linked with them the libraries'
#   directory as installed as its run-time path.
# - The facts for Ansible and Facter, and the collector's systemd units,
#   each naming the programs' directory as installed.
# - The copyright file, and `cpack -G DEB` for three Debian packages, as Debian
#   lays out a library with its tools: zusdk-system (component runtime: the
#   programs, the libraries, section-1 pages, the facts) and zusdk-system-dev
#   (component dev: headers, .so links, .pc files, the CMake package,
#   section-3 pages, the examples); and, as Debian ships node_exporter's own
#   collectors, zusdk-system-collector (component collector: the units).
#
# Included once by the top-level CMakeLists.txt, after the libraries and
# programs exist, when install rules are wanted (ZUSDK_INSTALL); the Debian
# packages only when this is the top-level project.

include(CMakePackageConfigHelpers)

set(ZUSDK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZUSDK_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
set(ZUSDK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(ZUSDK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zusdk-system)

# --- Files written at install time -----------------------------------------
# zu_install_configured(<partial> <destination> <component>
#                       [NAME <name>] [PROGRAM] [SYSCONF])
#
# <partial> is configured again when installed, with @ZUSDK_INSTALLED_PREFIX@,
# @ZUSDK_INSTALLED_LIBDIR@ and @ZUSDK_INSTALLED_BINDIR@ the prefix installed
# to, the kit libraries' directory and the programs' directory below it, as
# the installed tree will have them (DESTDIR is not part of them); then it is
# installed into <destination>, relative to that prefix unless absolute, as
# <name> (<partial>'s own name less ".in"), executable with PROGRAM. With
# SYSCONF, <destination> is below the system configuration directory: /etc
# for the prefix /usr, as GNUInstallDirs has it, else the prefix's own etc,
# so that an install elsewhere writes nothing to the machine's /etc. Each
# install writes its own copy, so installs to several places at once (the
# tests do) do not meet in the build tree.
set(ZUSDK_INSTALLED_PREFIX "@ZUSDK_INSTALLED_PREFIX@")
set(ZUSDK_INSTALLED_LIBDIR "@ZUSDK_INSTALLED_LIBDIR@")
set(ZUSDK_INSTALLED_BINDIR "@ZUSDK_INSTALLED_BINDIR@")
function(zu_install_configured partial destination component)
  cmake_parse_arguments(ARG "PROGRAM;SYSCONF" "NAME" "" ${ARGN})
  if(ARG_NAME)
    set(name ${ARG_NAME})
  else()
    get_filename_component(name ${partial} NAME)
    string(REGEX REPLACE "[.]in$" "" name ${name})
  endif()
  set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(ARG_PROGRAM)
    list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  if(ARG_SYSCONF)
    set(ZUSDK_SYSCONF_BELOW_PREFIX ${CMAKE_INSTALL_SYSCONFDIR})
  else()
    set(ZUSDK_SYSCONF_BELOW_PREFIX "")
  endif()
  install(CODE "
    set(ZUSDK_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(ZUSDK_INSTALLED_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${ZUSDK_BASE_LIBDIR}\")
    set(ZUSDK_INSTALLED_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${ZUSDK_INSTALLED_BINDIR}\")
      set(ZUSDK_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${ZUSDK_INSTALLED_BINDIR}\")
    endif()
    string(SHA1 zu_install_key \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
    set(zu_written \"${ZUSDK_PACKAGING_BINARY_DIR}/install/\${zu_install_key}/${name}\")
    configure_file(\"${partial}\" \"\${zu_written}\" @ONLY)
    set(zu_destination \"${destination}\")
    set(zu_sysconf \"${ZUSDK_SYSCONF_BELOW_PREFIX}\")
    if(zu_sysconf AND NOT IS_ABSOLUTE \"\${zu_sysconf}\")
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(zu_sysconf \"/\${zu_sysconf}\")
      else()
        set(zu_sysconf \"\${CMAKE_INSTALL_PREFIX}/\${zu_sysconf}\")
      endif()
    endif()
    if(zu_sysconf)
      set(zu_destination \"\${zu_sysconf}/\${zu_destination}\")
    elseif(NOT IS_ABSOLUTE \"\${zu_destination}\")
      set(zu_destination \"\${CMAKE_INSTALL_PREFIX}/\${zu_destination}\")
    endif()
    file(INSTALL DESTINATION \"\${zu_destination}\" TYPE FILE FILES \"\${zu_written}\"
         FILE_PERMISSIONS ${permissions})"
    COMPONENT ${component})
endfunction()

# --- pkg-config ------------------------------------------------------------
# Configure time fills in everything but the prefix; install time fills in
# the prefix. The libraries' directory is the kit's own, outside the linker's
# default path, so Libs carries it as an rpath too: a consumer runs without
# LD_LIBRARY_PATH.
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZUSDK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ZUSDK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(module libzudiskinfo libzusysinfo)
  set(partial ${ZUSDK_PACKAGING_BINARY_DIR}/${module}.pc.in)
  configure_file(${PROJECT_SOURCE_DIR}/lib/${module}/${module}.pc.in ${partial} @ONLY)
  zu_install_configured(${partial} ${ZUSDK_PKGCONFIG_DIR} dev)
endforeach()

# --- CMake package ---------------------------------------------------------
install(EXPORT zusdk-system-targets
  NAMESPACE zusdk::
  FILE zusdk-system-targets.cmake
  DESTINATION ${ZUSDK_CMAKE_PACKAGE_DIR}
  COMPONENT dev)
configure_package_config_file(
  ${ZUSDK_PACKAGING_DIR}/zusdk-system-config.cmake.in
  ${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config.cmake.in
  INSTALL_DESTINATION ${ZUSDK_CMAKE_PACKAGE_DIR})
zu_install_configured(${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config.cmake.in
  ${ZUSDK_CMAKE_PACKAGE_DIR} dev)
write_basic_package_version_file(
  ${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${ZUSDK_PACKAGING_BINARY_DIR}/zusdk-system-config-version.cmake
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
# The examples of the manual pages, where Debian keeps a package's examples.
set(ZUSDK_EXAMPLES list_disks.c list_disks.py system_summary.cpp)
list(TRANSFORM ZUSDK_EXAMPLES PREPEND ${PROJECT_SOURCE_DIR}/examples/)
install(FILES ${ZUSDK_EXAMPLES} DESTINATION ${ZUSDK_DEV_DOCDIR}/examples COMPONENT dev)

# --- Fleets ----------------------------------------------------------------
# What runs sysfacts for the engines fleets gather facts with, each naming
# the programs' directory as installed: the facts of Ansible's setup module
# and of Facter, executables in their default directories (runtime: they do
# nothing until asked), and the service and timer that keep node_exporter's
# textfile (component collector, a package of its own, enabled when
# installed, as Debian ships node_exporter's own collectors).
set(ZUSDK_FLEET_DIR ${PROJECT_SOURCE_DIR}/src/sysfacts/fleet)
zu_install_configured(${ZUSDK_FLEET_DIR}/zusdk.fact.in ansible/facts.d runtime PROGRAM SYSCONF)
zu_install_configured(${ZUSDK_FLEET_DIR}/zusdk-facter.sh.in facter/facts.d runtime
  NAME zusdk.sh PROGRAM SYSCONF)
# The system unit directory below the prefix, /usr/lib/systemd/system in a
# package, where systemd and deb-systemd-helper look.
set(ZUSDK_SYSTEMD_UNIT_DIR lib/systemd/system)
set(ZUSDK_COLLECTOR_UNIT zusdk-system-collector)
zu_install_configured(${ZUSDK_FLEET_DIR}/${ZUSDK_COLLECTOR_UNIT}.service.in ${ZUSDK_SYSTEMD_UNIT_DIR}
  collector)
install(FILES ${ZUSDK_FLEET_DIR}/${ZUSDK_COLLECTOR_UNIT}.timer DESTINATION ${ZUSDK_SYSTEMD_UNIT_DIR}
  COMPONENT collector)
set(ZUSDK_COLLECTOR_PACKAGE_NAME ${PROJECT_NAME}-collector)
install(FILES ${ZUSDK_PACKAGING_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZUSDK_COLLECTOR_PACKAGE_NAME} COMPONENT collector)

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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The packages hold the install rules' files below /usr, where a relative
# destination lands under CPACK_PACKAGING_INSTALL_PREFIX. A configure for
# another layout (the default prefix /usr/local gives lib/ where Debian has
# its multiarch directory) cannot make a Debian package: cpack refuses it,
# saying why, rather than make one lintian rejects (deb-setup.cmake).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ZUSDK_DEB_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(ZUSDK_DEB_LIBDIR lib)
endif()
set(ZUSDK_DEB_LAYOUT_PROBLEMS "")
foreach(_zusdk_dir_and_path IN ITEMS BINDIR:bin LIBDIR:${ZUSDK_DEB_LIBDIR} INCLUDEDIR:include
                                      DATAROOTDIR:share MANDIR:share/man
                                      DOCDIR:share/doc/${PROJECT_NAME})
  string(REPLACE ":" ";" _zusdk_dir_and_path ${_zusdk_dir_and_path})
  list(GET _zusdk_dir_and_path 0 _zusdk_dir)
  list(GET _zusdk_dir_and_path 1 _zusdk_debian)
  set(_zusdk_packaged ${CMAKE_INSTALL_${_zusdk_dir}})
  if(NOT IS_ABSOLUTE "${_zusdk_packaged}")
    set(_zusdk_packaged ${CPACK_PACKAGING_INSTALL_PREFIX}/${_zusdk_packaged})
  endif()
  if(NOT _zusdk_packaged STREQUAL "${CPACK_PACKAGING_INSTALL_PREFIX}/${_zusdk_debian}")
    list(APPEND ZUSDK_DEB_LAYOUT_PROBLEMS
      "CMAKE_INSTALL_${_zusdk_dir} is ${CMAKE_INSTALL_${_zusdk_dir}}, which packs into ${_zusdk_packaged}, not ${CPACK_PACKAGING_INSTALL_PREFIX}/${_zusdk_debian}")
  endif()
endforeach()
list(JOIN ZUSDK_DEB_LAYOUT_PROBLEMS "; " ZUSDK_DEB_LAYOUT_PROBLEMS)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR zusdk)
# Empty: each package's description begins with its own summary line, and
# cpack would put this one above it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev collector)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zusdk maintainers <maintainers@users.noreply.c-seed-357428cb.example>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "zusdk system tools: host and disk information
The system package of the zusdk development kit: hostprobe prints the
system's identity (architecture, distribution, kernel, firmware serial),
drivescan lists the disks and drivereport describes each of them;
sysfacts writes both, every field of every disk and partition, as JSON or
as Prometheus metrics for node_exporter's textfile collector;
drivecapture writes what the disk library reads about the machine into
one archive, to attach to a report of a wrong record.
.
It also holds the kit libraries libzusysinfo and libzudiskinfo, which the
programs stand on, in /usr/lib/zusdk/zusdk-base, and the facts sysfacts
gives Ansible (ansible_local.zusdk) and Facter (zusdk) where each looks.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
string(REGEX REPLACE "^/+" "" _zusdk_staged_libdir "${CPACK_PACKAGING_INSTALL_PREFIX}/${ZUSDK_BASE_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_zusdk_staged_libdir})
configure_file(${ZUSDK_PACKAGING_DIR}/shlibs.in ${ZUSDK_PACKAGING_BINARY_DIR}/shlibs @ONLY)
# The facts files are the administrator's to change or delete: dpkg keeps
# what was done to them across upgrades.
file(WRITE ${ZUSDK_PACKAGING_BINARY_DIR}/conffiles "/etc/ansible/facts.d/zusdk.fact\n/etc/facter/facts.d/zusdk.sh\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${ZUSDK_PACKAGING_BINARY_DIR}/shlibs
  ${ZUSDK_PACKAGING_BINARY_DIR}/conffiles)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ZUSDK_DEV_PACKAGE_NAME})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "zusdk system tools: development files of the kit libraries
The headers, development links, pkg-config files and CMake package of the
zusdk kit libraries: libzudiskinfo (C) describes the disks, libzusysinfo
(C++) the system's identity. With their manual pages libzudiskinfo(3) and
libzusysinfo(3), and the examples they show.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${PROJECT_NAME} (= ${PROJECT_VERSION})")

# node_exporter's package makes the textfile directory and serves it.
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_NAME ${ZUSDK_COLLECTOR_PACKAGE_NAME})
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_DEPENDS
  "${PROJECT_NAME} (= ${PROJECT_VERSION}), prometheus-node-exporter")
set(CPACK_COMPONENT_COLLECTOR_DESCRIPTION "zusdk system tools: disk facts for node_exporter's textfile collector
A systemd timer that runs sysfacts every minute, as root without
capabilities, and writes the system's identity and every disk's record
as Prometheus metrics to /var/lib/prometheus/node-exporter/zusdk.prom,
which prometheus-node-exporter serves: zusdk_disk_info with each disk's
vendor, model, serial, kind, interface, file system and partition scheme,
its size, sector size, partitions, rotation rate and mount. The timer is
enabled when the package is installed.")
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_CONTROL_EXTRA ${ZUSDK_PACKAGING_DIR}/collector/postinst
  ${ZUSDK_PACKAGING_DIR}/collector/prerm ${ZUSDK_PACKAGING_DIR}/collector/postrm)
set(CPACK_DEBIAN_COLLECTOR_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What only the packages carry (changelog, lintian overrides) and the
# compression Debian wants (gzip -9n) are added in the staging trees, after
# installation and before the archives. The version has no Debian revision:
# native packages, whose changelog is changelog.gz. Each entry of the
# changelog carries the date of its release, which the manual pages show too.
# The directories below /usr, as the layout check above holds them.
set(ZUSDK_DEB_DOCDIR share/doc/${PROJECT_NAME})
set(ZUSDK_DEB_DEV_DOCDIR share/doc/${ZUSDK_DEV_PACKAGE_NAME})
set(ZUSDK_DEB_COLLECTOR_DOCDIR share/doc/${ZUSDK_COLLECTOR_PACKAGE_NAME})
set(ZUSDK_DEB_MANDIR share/man)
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
