target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw.h
  ${CMAKE_CURRENT_LIST_DIR}/mw_accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_pending.cpp
)
