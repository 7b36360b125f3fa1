velkora_core_library(velkora_app_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry.cpp)
target_link_libraries(velkora_ui PUBLIC velkora_app_core)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app.h
  ${CMAKE_CURRENT_LIST_DIR}/body.h
  ${CMAKE_CURRENT_LIST_DIR}/mw.h
  ${CMAKE_CURRENT_LIST_DIR}/mw_accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_close.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_window.cpp
)
