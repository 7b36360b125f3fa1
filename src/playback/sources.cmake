# Playback and instruments. The rules (the playback list, the instrument, tempo and volume
# tables, the scheduler) need QtCore only; the window's share follows.
velkora_core_library(velkora_playback_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/playback_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instrument_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tempo_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
)
# The table files, compiled in as :/playback/<file name>.
file(GLOB _velkora_playback_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tables/*)
qt_add_resources(velkora_playback_core velkora_playback_tables
  PREFIX "/playback"
  BASE ${CMAKE_CURRENT_LIST_DIR}/tables
  FILES ${_velkora_playback_tables}
)
target_link_libraries(velkora_ui PUBLIC velkora_playback_core)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mw_modes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_playlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_timers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_tempo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_instruments.cpp
)
