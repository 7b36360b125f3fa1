# The control-creation tables: their reader (no widgets), the creation of the window's
# controls from them, and the handler table.
velkora_core_library(velkora_layout_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/designtable.cpp
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/creation.h
  ${CMAKE_CURRENT_LIST_DIR}/creation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_layout.cpp
)
# Every file of tables/ (the seven creation tables and the long texts they name with
# "@file:") is compiled in as the resource :/layout/<file name>.
file(GLOB _velkora_layout_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tables/*)
qt_add_resources(velkora_ui velkora_layout_tables
  PREFIX "/layout"
  BASE ${CMAKE_CURRENT_LIST_DIR}/tables
  FILES ${_velkora_layout_tables}
)
# The picture items: their table (names and transparency, no widgets) and their loader.
velkora_core_library(velkora_pictures_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/picture_table.cpp
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pictures.h
  ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_raw.h
  ${CMAKE_CURRENT_LIST_DIR}/picture_raw.cpp
)
