# SPDX-License-Identifier: MIT
# The hardening a Debian system package is expected to carry, in every build
# of this tree rather than only in the package: what dpkg-buildflags gives
# with hardening=+all.
#
#   -fstack-protector-strong, -fstack-clash-protection, -fcf-protection
#   -Wformat -Werror=format-security
#   -D_FORTIFY_SOURCE=3 where the build optimises (glibc ignores it, with a
#       warning, at -O0; a build type of its own counts when its flags hold
#       an -O) and no sanitizer runs (the fortified wrappers hide
#       the calls the sanitizers check). Level 3 rather than the 2 of
#       dpkg-buildflags: it holds every check of level 2, and also checks
#       the calls into buffers whose size is known only at run time, which
#       is how the libraries read files (into allocated buffers and strings)
#   position-independent programs, -Wl,-z,relro and -Wl,-z,now
#
# Build paths are mapped away (-ffile-prefix-map), so no directory of this
# machine reaches a shipped file and two checkouts build the same bytes.
#
# Included once, before any target is defined.

option(ZUSDK_HARDENING "Build with the hardening flags of a Debian package" ON)
option(ZUSDK_BIND_NOW "Resolve every symbol at load time (-z now), so the GOT can be read-only" ON)

# Source and build directory alike, the build directory last: it may lie
# inside the source directory, and GCC takes the last mapping that matches.
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")

if(NOT ZUSDK_HARDENING)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

add_compile_options(
  -fstack-protector-strong
  -fstack-clash-protection
  -fcf-protection
  -Wformat -Werror=format-security)
if(NOT ZUSDK_SANITIZE)
  # A build type of its own (a distribution's "None") optimises when its
  # flags say so; they may hold a _FORTIFY_SOURCE of their own, which the
  # options, coming after them, replace.
  set(_zu_optimising_flags FALSE)
  if(CMAKE_C_FLAGS MATCHES "(^| )-O([1-9sgz]|fast)?( |$)"
     AND CMAKE_CXX_FLAGS MATCHES "(^| )-O([1-9sgz]|fast)?( |$)")
    set(_zu_optimising_flags TRUE)
  endif()
  add_compile_options(
    "$<$<OR:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<BOOL:${_zu_optimising_flags}>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()

add_link_options("LINKER:-z,relro")
if(ZUSDK_BIND_NOW)
  add_link_options("LINKER:-z,now")
endif()
