# The rules under the platform adapters (key code tables, instrument numbers, command lines,
# the page set-up the preferences keep, the time of a press and of an input event, the sound
# output's latency and its stream's decisions, what the synthesizer does with the keys and the
# queue they reach it by, the ticks of the notes queued ahead): QtCore only, tested without a window.
velkora_core_library(velkora_platform_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sound/instrument_number.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/mac_keycodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/keycode_table_xkb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/keycode_table_qtkey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/process_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print/page_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/press_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/input_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/output_latency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/output_life.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/stream_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/stream_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/key_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/key_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_folders.cpp
)
# Where the program looks for its resources and its in-order helper (app_folders.cpp): their
# installed folders as seen from the installed program's, the same whatever the prefix.
foreach(dir DATA HELPER)
  cmake_path(ABSOLUTE_PATH VELKORA_INSTALL_${dir}_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE _full)
  file(RELATIVE_PATH _velkora_${dir}_from_bin ${VELKORA_INSTALL_FULL_BIN_DIR} ${_full})
endforeach()
target_compile_definitions(velkora_platform_core PRIVATE
  VELKORA_INSTALLED_DATA="${_velkora_DATA_from_bin}"
  VELKORA_INSTALLED_HELPER_DIR="${_velkora_HELPER_from_bin}"
  VELKORA_IN_ORDER_NAME="$<TARGET_FILE_NAME:velkora-in-order>")

# The real adapters to the machine. A library of their own, so the platform's tests build
# without the window; the window library links it.
add_library(velkora_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/platform.h
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/steady_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_sound_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_internal.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_impl.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_fonts.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_instruments.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_instruments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_keys.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_render.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_life.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_life.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_latency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_timeline.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_timeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_queue.h
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_engine_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/bell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/later_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/fluid_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/pulse_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/pulse_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/qt_key_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/x_server_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/focus_return.h
  ${CMAKE_CURRENT_LIST_DIR}/focus_return.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print/printer_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/process_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/desktop_opener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/gnome_desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/process_system_volume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_class_table.cpp
)
target_include_directories(velkora_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velkora_platform PUBLIC velkora_platform_core velkora_wholefile_core Qt6::Widgets Qt6::PrintSupport ${CMAKE_DL_LIBS})
# FluidSynth's headers only: its library is opened at run time, off the window's thread.
target_include_directories(velkora_platform PRIVATE ${FLUIDSYNTH_INCLUDE_DIRS})
# X's own clock, asked over a connection of the key state's own (input/x_server_time.cpp).
target_link_libraries(velkora_platform PRIVATE PkgConfig::XCB)
target_link_libraries(velkora_ui PUBLIC velkora_platform)

# Fakes of every service, for tests.
add_library(velkora_platform_fakes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake/fakes.h
  ${CMAKE_CURRENT_LIST_DIR}/fake/fakes.cpp
)
target_include_directories(velkora_platform_fakes PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velkora_platform_fakes PUBLIC velkora_platform_core Qt6::Core)

# The in-order helper: runs the two gsettings calls that set the desktop picture as one program,
# which quitting lets go instead of cutting between them (desktop/in_order_main.cpp). It sits
# beside the executable in the build and in libexec/velkora when installed; the platform
# library finds it (app_folders.cpp), and is built after it.
add_executable(velkora-in-order ${CMAKE_CURRENT_LIST_DIR}/desktop/in_order_main.cpp)
set_target_properties(velkora-in-order PROPERTIES AUTOMOC OFF)
add_dependencies(velkora_platform velkora-in-order)
install(TARGETS velkora-in-order RUNTIME DESTINATION ${VELKORA_INSTALL_HELPER_DIR})
