target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/control.h
  ${CMAKE_CURRENT_LIST_DIR}/toolkit.h
)
