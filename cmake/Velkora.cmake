# velkora_test(<name> SOURCES <files...> [LIBS <targets...>] [TURNS <n>])
# One QtTest executable, registered with CTest, run headless. With TURNS, a test whose rows take
# long in real time is registered as n tests, <name>-1 to <name>-n, each running every n-th of
# its rows (cmake/run_rows.cmake), which CTest runs side by side. The names CTest knows it by
# are left in <name>_TESTS.
function(velkora_test name)
  cmake_parse_arguments(VT "" "TURNS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${VT_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${VT_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(tests)
  if(VT_TURNS)
    foreach(turn RANGE 1 ${VT_TURNS})
      add_test(NAME ${name}-${turn}
        COMMAND ${CMAKE_COMMAND} -DTEST=$<TARGET_FILE:${name}> -DTURN=${turn} -DTURNS=${VT_TURNS}
                -P ${CMAKE_SOURCE_DIR}/cmake/run_rows.cmake)
      list(APPEND tests ${name}-${turn})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data;HOME=${CMAKE_BINARY_DIR}/test-home"
    TIMEOUT 300)
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# velkora_core_library(<name> SOURCES <files...> [DEPS <other core libraries...>])
# A library of rules that needs QtCore only; it joins velkora_core.
function(velkora_core_library name)
  cmake_parse_arguments(VC "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${VC_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core ${VC_DEPS})
  target_link_libraries(velkora_core INTERFACE ${name})
endfunction()
