# Runs one turn of a QtTest executable's rows: of its test functions and data rows, in the order
# `-datatags` lists them (a function without rows is one), every TURNS-th from the TURN-th on
# (1-based). CTest runs the turns of a long test side by side (velkora_test's TURNS).
#
#   cmake -DTEST=<executable> -DTURN=<k> -DTURNS=<n> -P run_rows.cmake
execute_process(COMMAND "${TEST}" -datatags OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST} -datatags failed: ${status}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(rows)
set(index 0)
foreach(line IN LISTS lines)
  # "<class> <function>" or "<class> <function> <data row>"
  if(line MATCHES "^[^ ]+ ([^ ]+)( (.+))?$")
    math(EXPR turn "${index} % ${TURNS} + 1")
    if(turn EQUAL TURN)
      if(CMAKE_MATCH_3)
        list(APPEND rows "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}")
      else()
        list(APPEND rows "${CMAKE_MATCH_1}")
      endif()
    endif()
    math(EXPR index "${index} + 1")
  endif()
endforeach()
if(NOT rows)
  message(FATAL_ERROR "${TEST}: no rows for turn ${TURN} of ${TURNS}")
endif()
execute_process(COMMAND "${TEST}" ${rows} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST}, turn ${TURN} of ${TURNS}: ${status}")
endif()
