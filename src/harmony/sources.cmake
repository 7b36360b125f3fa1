# Chords, accompaniment patterns, progressions, templates, composition and scales: the rules
# (no widgets) with their tables, and the window's share.
velkora_core_library(velkora_harmony_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patterns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/templates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/composition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/performance.cpp
  DEPS velkora_score_core
)
# Every file of tables/ is compiled in as the resource :/harmony/<file name>.
file(GLOB _velkora_harmony_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tables/*)
qt_add_resources(velkora_harmony_core velkora_harmony_tables
  PREFIX "/harmony"
  BASE ${CMAKE_CURRENT_LIST_DIR}/tables
  FILES ${_velkora_harmony_tables}
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mw_chords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_patterns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_progression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_composition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_scales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_random.cpp
)
