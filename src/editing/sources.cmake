# Sources of this part of the program: velkora_core_library(...) for its rules,
# target_sources(velkora_ui PRIVATE ...) for its share of the window.
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mw_palette.cpp
)
