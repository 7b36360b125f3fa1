# The pianos: their rules and tables (no widgets), then the window's share: KeyPush, the
# on-screen piano and the computer-keyboard piano.
velkora_core_library(velkora_keyboard_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/pianokeys.cpp DEPS velkora_score_core)
qt_add_resources(velkora_keyboard_core keyboard_tables
  PREFIX "/keyboard"
  BASE ${CMAKE_CURRENT_LIST_DIR}/tables
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/tables/piano_keys.tsv
    ${CMAKE_CURRENT_LIST_DIR}/tables/piano_hit.txt
    ${CMAKE_CURRENT_LIST_DIR}/tables/keyboard_piano_map.tsv
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mw_keyboard.cpp
)
target_link_libraries(velkora_ui PUBLIC velkora_keyboard_core)
