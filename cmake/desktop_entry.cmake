# The desktop entry of the installed program, made from resources/velkora.desktop.in: its Exec
# names the program by its whole path, as the Desktop Entry Specification wants it written.
#
#   include(cmake/desktop_entry.cmake)
#   velkora_desktop_entry(<entry file to write> <the program's path>)
#
# or, to write one entry outside the build (tests/install):
#
#   cmake -DOUTPUT=<entry file> -DPROGRAM=<the program's path> -P cmake/desktop_entry.cmake

set(_velkora_desktop_template ${CMAKE_CURRENT_LIST_DIR}/../resources/velkora.desktop.in)

# <path> as the first word of an Exec value. A path holding none of the reserved characters is
# written as it is, which every opener reads (xdg-open without a desktop named splits the
# command at blanks and takes quotes for part of the name). Otherwise it is quoted, and inside the
# quotes ", `, $ and \ are escaped with a \. A literal % is written %%, and last comes the escaping
# of every string value of the file (\ as \\, a newline as \n, a tab as \t, a carriage return as
# \r): a \ of the path is four in the file.
function(velkora_desktop_exec_word out path)
  set(reserved " \t\n\"'\\><~|&;$*?#()`")
  string(LENGTH "${reserved}" count)
  math(EXPR last "${count} - 1")
  set(quoted FALSE)
  foreach(i RANGE ${last})
    string(SUBSTRING "${reserved}" ${i} 1 c)
    string(FIND "${path}" "${c}" at)
    if(at GREATER -1)
      set(quoted TRUE)
      break()
    endif()
  endforeach()
  set(word "${path}")
  if(quoted)
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    string(REPLACE "`" "\\`" word "${word}")
    string(REPLACE "$" "\\$" word "${word}")
    set(word "\"${word}\"")
  endif()
  string(REPLACE "%" "%%" word "${word}")
  string(REPLACE "\\" "\\\\" word "${word}")
  string(REPLACE "\n" "\\n" word "${word}")
  string(REPLACE "\t" "\\t" word "${word}")
  string(REPLACE "\r" "\\r" word "${word}")
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

function(velkora_desktop_entry output program)
  velkora_desktop_exec_word(VELKORA_EXEC_PROGRAM "${program}")
  configure_file(${_velkora_desktop_template} "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED OUTPUT OR NOT DEFINED PROGRAM)
    message(FATAL_ERROR "usage: cmake -DOUTPUT=<entry file> -DPROGRAM=<the program's path> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  velkora_desktop_entry("${OUTPUT}" "${PROGRAM}")
endif()
