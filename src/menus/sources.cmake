# The menu bar, the body styles and the desktop picture.
velkora_core_library(velkora_menus_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/menubar_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menubar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bodystyles.cpp
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menubarview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_appearance.cpp
)
