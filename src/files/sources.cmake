# Score files, the score library, the preferences file and the document types.
# Writing a file whole or not at all: used by every writer of the program.
velkora_core_library(velkora_wholefile_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/wholefile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reasons.cpp)

velkora_core_library(velkora_files_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/doctypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prefs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scorelist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printlayout.cpp
  DEPS velkora_wholefile_core velkora_platform_core
)
target_sources(velkora_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mw_prefs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mw_library.cpp
)

# The score file: its codec (no widgets) and the window's save and open commands.
velkora_core_library(velkora_scorefile_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/scorefile.cpp DEPS velkora_score_core velkora_wholefile_core)
target_sources(velkora_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mw_scorefile.cpp)

# The desktop's knowledge of the program and of its score files. The entry runs the program it
# was installed with, by its whole path: a prefix's bin (~/.local/bin) need not be on the
# desktop's PATH yet. It is made when the build is configured, for CMAKE_INSTALL_PREFIX.
include(${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake)
velkora_desktop_entry(${CMAKE_BINARY_DIR}/velkora.desktop ${VELKORA_INSTALL_FULL_BIN_DIR}/velkora)
install(FILES ${CMAKE_BINARY_DIR}/velkora.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/velkora-note.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages)

# The Standard MIDI File of a score and the single-note conversion (no widgets).
velkora_core_library(velkora_midi_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/midi_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midiexport.cpp
  DEPS velkora_score_core)
target_sources(velkora_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mw_midi.cpp ${CMAKE_CURRENT_LIST_DIR}/mw_print.cpp)
target_link_libraries(velkora_ui PUBLIC velkora_midi_core)
