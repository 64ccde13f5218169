# Fails on a chained QString::arg (".arg(a).arg(b)") in platform/, framework/
# and app/ whose earlier arguments are not listed as safe:
#   cmake -DSOURCE_DIR=<tree> [-DLIST=<file>] -P cmake/CheckChainedArgs.cmake
# Each .arg fills the lowest "%n" left in the text so far, so text that an
# earlier .arg brought in (a layer's name "Front%1") is formatted again by
# the next one. Text goes in one call, .arg(a, b, c) (QString::number for a
# number); a chain is kept only where each earlier argument is a number or
# text of our own without "%", listed in cmake/ChainedArgs.txt as
# "<file>: <earlier arguments>" (several separated by " | ", white space
# squeezed). A listed chain that no longer occurs fails too.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckChainedArgs: give -DSOURCE_DIR=<source tree>")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT LIST)
  set(LIST ${SOURCE_DIR}/cmake/ChainedArgs.txt)
endif()

set(_listed "")
if(EXISTS ${LIST})
  file(STRINGS ${LIST} _lines)
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^#.*" "" _line "${_line}")
    string(STRIP "${_line}" _line)
    if(NOT _line STREQUAL "")
      list(APPEND _listed "${_line}")
    endif()
  endforeach()
endif()

# An argument list with parentheses nested up to three deep.
set(_inner "([^()]|\\(([^()]|\\([^()]*\\))*\\))*")
set(_call "\\.arg\\(${_inner}\\)")
set(_chain "(${_call}[ \t\r\n]*)+\\.arg\\(")

set(_errors "")
set(_seen "")
file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
     ${SOURCE_DIR}/framework/*.cpp ${SOURCE_DIR}/framework/*.h
     ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h)
list(SORT _files)
foreach(_file IN LISTS _files)
  file(READ ${SOURCE_DIR}/${_file} _text)
  if(NOT _text MATCHES "\\.arg\\(")
    continue()
  endif()
  # A list separator in the code would split the matches.
  string(REPLACE ";" " " _text "${_text}")
  string(REGEX MATCHALL "${_chain}" _chains "${_text}")
  foreach(_found IN LISTS _chains)
    string(REGEX MATCHALL "${_call}" _calls "${_found}")
    set(_arguments "")
    foreach(_one IN LISTS _calls)
      string(REGEX REPLACE "^\\.arg\\((.*)\\)$" "\\1" _one "${_one}")
      string(REGEX REPLACE "[ \t\r\n]+" " " _one "${_one}")
      string(STRIP "${_one}" _one)
      list(APPEND _arguments "${_one}")
    endforeach()
    list(JOIN _arguments " | " _arguments)
    set(_key "${_file}: ${_arguments}")
    list(APPEND _seen "${_key}")
    list(FIND _listed "${_key}" _at)
    if(_at EQUAL -1)
      string(APPEND _errors
             "  ${_file}: .arg(${_arguments}) is followed by another .arg, which fills a \"%\" "
             "that its text brings in: pass text in one .arg(a, b, c)\n")
    endif()
  endforeach()
endforeach()
foreach(_key IN LISTS _listed)
  list(FIND _seen "${_key}" _at)
  if(_at EQUAL -1)
    string(APPEND _errors "  ${LIST}: \"${_key}\" no longer occurs\n")
  endif()
endforeach()

if(_errors)
  message(FATAL_ERROR "Chained QString::arg calls after text:\n${_errors}")
endif()
message(STATUS "No chained QString::arg follows text")
