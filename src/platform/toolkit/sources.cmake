target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/control.h
  ${CMAKE_CURRENT_LIST_DIR}/toolkit.h
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_private.h
  ${CMAKE_CURRENT_LIST_DIR}/fonts.h
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/press_pairing.h
  ${CMAKE_CURRENT_LIST_DIR}/press_pairing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buttons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
)
