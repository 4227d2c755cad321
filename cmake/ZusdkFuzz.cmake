# SPDX-License-Identifier: MIT
# zu_add_fuzzer(<name> SOURCES <src>... LIBRARIES <lib>... SEEDS <dir>)
#
# A libFuzzer target (clang, ZUSDK_FUZZ=ON) and a CTest test, labelled
# "fuzz", that runs it for ZUSDK_FUZZ_SECONDS. The seeds stay read-only in
# the source tree; what the run finds goes to a corpus in the build tree.
set(ZUSDK_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs")

function(zu_add_fuzzer name)
  if(NOT ZUSDK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${ZUSDK_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
            ${corpus} ${ARG_SEEDS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
