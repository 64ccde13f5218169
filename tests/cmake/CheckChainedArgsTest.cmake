# The chained-arg check fails on what it must catch: each case plants one
# source and a list in a small tree, runs cmake/CheckChainedArgs.cmake on it
# and expects a pass or a failure naming the fault.
#   cmake -DCHECK=<CheckChainedArgs.cmake> -DWORK=<scratch folder> -P CheckChainedArgsTest.cmake
cmake_minimum_required(VERSION 3.25)

# name | source of app/shell/S.cpp | cmake/ChainedArgs.txt | what the check must say ("" = pass)
set(_cases
  "text in one call~QStringLiteral(\"The layer %1 asks for %2\").arg(name, QString::number(n))~~"
  "one arg after another on text~QStringLiteral(\"The layer %1 asks for %2\").arg(name).arg(n)~~app/shell/S.cpp: .arg(name) is followed by another .arg"
  "a chain over lines and calls~QStringLiteral(\"%1 %2 %3\")\n    .arg(count)\n    .arg(layer->name(QStringLiteral(\"x\")))\n    .arg(3)~~app/shell/S.cpp: .arg(count | layer->name(QStringLiteral(\"x\"))) is followed"
  "a chain after a listed number~QStringLiteral(\"%1 of %2\").arg(done)\n   .arg(total)~app/shell/S.cpp: done~"
  "a listed chain that is gone~QStringLiteral(\"%1 of %2\").arg(done, total)~app/shell/S.cpp: done~\"app/shell/S.cpp: done\" no longer occurs"
)

set(_failures "")
foreach(_case IN LISTS _cases)
  string(REPLACE "~" ";" _fields "${_case}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _source)
  list(GET _fields 2 _list)
  list(GET _fields 3 _expected)
  set(_root ${WORK}/tree)
  file(REMOVE_RECURSE ${_root})
  file(WRITE ${_root}/app/shell/S.cpp "QString f() { return ${_source}; }\n")
  file(WRITE ${_root}/cmake/ChainedArgs.txt "# kept\n${_list}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_root} -P ${CHECK}
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(_said "${_out}${_err}")
  string(REGEX REPLACE "[ \t\r\n]+" " " _said_squeezed "${_said}")
  if(_expected STREQUAL "")
    if(NOT _result EQUAL 0)
      string(APPEND _failures "${_name}: expected a pass, got:\n${_said}\n")
    endif()
  elseif(_result EQUAL 0)
    string(APPEND _failures "${_name}: expected a failure saying \"${_expected}\", it passed\n")
  else()
    string(FIND "${_said_squeezed}" "${_expected}" _at)
    if(_at EQUAL -1)
      string(APPEND _failures "${_name}: expected \"${_expected}\", got:\n${_said}\n")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/tree)
if(_failures)
  message(FATAL_ERROR "${_failures}")
endif()
message(STATUS "The chained-arg check caught every planted fault")
