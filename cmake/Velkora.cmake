# velkora_test(<name> SOURCES <files...> [LIBS <targets...>])
# One QtTest executable, registered with CTest, run headless.
function(velkora_test name)
  cmake_parse_arguments(VT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${VT_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${VT_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data;HOME=${CMAKE_BINARY_DIR}/test-home"
    TIMEOUT 300)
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
