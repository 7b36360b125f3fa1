# Score editing: its rules and tables (no widgets), then the window's share: the palette,
# entering cells, signatures, moving notes, bar commands, scrolling.
velkora_core_library(velkora_editing_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry.cpp DEPS velkora_score_core)
qt_add_resources(velkora_editing_core editing_tables
  PREFIX "/editing"
  BASE ${CMAKE_CURRENT_LIST_DIR}/tables
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/tables/palette.tsv
    ${CMAKE_CURRENT_LIST_DIR}/tables/menus.tsv
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mw_palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_scroll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_signatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_bars.cpp
)
target_link_libraries(velkora_ui PUBLIC velkora_editing_core)
