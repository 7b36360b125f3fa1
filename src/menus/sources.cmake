# The menu bar, the preferences window, the body styles, the desktop picture and the
# broken-glass mask.
velkora_core_library(velkora_menus_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/menubar_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menubar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bodystyles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layoutkeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slideshow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glass.cpp
)
# The tables of tables/ are compiled in as the resources :/menus/<file name>.
file(GLOB _velkora_menus_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tables/*)
qt_add_resources(velkora_menus_core velkora_menus_tables
  PREFIX "/menus"
  BASE ${CMAKE_CURRENT_LIST_DIR}/tables
  FILES ${_velkora_menus_tables}
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menubarview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_appearance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_slideshow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prefwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/prefwindow.cpp
)
# The help page, beside the pictures.
configure_file(${CMAKE_CURRENT_LIST_DIR}/help/index.html ${VELKORA_RESOURCES_DIR}/help/index.html COPYONLY)
target_compile_definitions(velkora_ui PRIVATE VELKORA_VERSION="${PROJECT_VERSION}")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/help/index.html DESTINATION ${VELKORA_INSTALL_DATA_DIR}/help)
