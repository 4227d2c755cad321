# SPDX-License-Identifier: MIT
# Runs generate.py into OUT and compares each machine it writes with the one
# committed under SOURCE, byte for byte.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${PYTHON} ${SOURCE}/generate.py --out ${OUT}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generate.py failed: ${rc}")
endif()
file(GLOB written RELATIVE ${OUT} ${OUT}/*/capture.tar.gz ${OUT}/*/source)
list(LENGTH written count)
if(count EQUAL 0)
  message(FATAL_ERROR "generate.py wrote nothing")
endif()
foreach(file IN LISTS written)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${file} ${SOURCE}/${file}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${file} is not what generate.py writes now; run tests/machines/generate.py")
  endif()
endforeach()
message(STATUS "${count} files as generate.py writes them")
