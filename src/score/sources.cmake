# The score model: note tokens and tables, staff geometry and the cell rules (no widgets),
# then the note cell and the window's score operations.
velkora_core_library(velkora_score_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/note_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cell_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cell_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rebuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ledger.cpp
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notecv.h
  ${CMAKE_CURRENT_LIST_DIR}/notecv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_loop.h
  ${CMAKE_CURRENT_LIST_DIR}/mw_score.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_hover.cpp
)
target_link_libraries(velkora_ui PUBLIC velkora_score_core)
