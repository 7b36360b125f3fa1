target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform.h
)
