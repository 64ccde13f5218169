# The README's "What it does not do" gives the bounds a user meets as the
# code sets them: the addresses an OSC input port may bring into the
# control tree, by default and at most. Run with -DSOURCE_DIR=<the tree>.

# 10000 as "10,000".
function(with_thousands out number)
  set(text "${number}")
  set(grouped "")
  string(LENGTH "${text}" length)
  while(length GREATER 3)
    math(EXPR cut "${length} - 3")
    string(SUBSTRING "${text}" ${cut} 3 tail)
    string(SUBSTRING "${text}" 0 ${cut} text)
    set(grouped ",${tail}${grouped}")
    string(LENGTH "${text}" length)
  endwhile()
  set(${out} "${text}${grouped}" PARENT_SCOPE)
endfunction()

function(constant out header name)
  if(NOT header MATCHES "${name} = ([0-9]+);")
    message(FATAL_ERROR "no ${name} in the header")
  endif()
  with_thousands(grouped "${CMAKE_MATCH_1}")
  set(${out} "${grouped}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE_DIR}/framework/datasource/QKOSCManager.h" header)
constant(default "${header}" kDefaultNewAddressLimit)
constant(most "${header}" kMaxNewAddressLimit)

file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "## What it does not do" start)
if(start LESS 0)
  message(FATAL_ERROR "the README has no \"What it does not do\"")
endif()
string(SUBSTRING "${readme}" ${start} -1 section)
string(REGEX REPLACE "\n +" " " section "${section}")  # one line per item

set(failed FALSE)
foreach(expected "OSC input port brings at most ${default} addresses" "up to ${most})")
  string(FIND "${section}" "${expected}" found)
  if(found LESS 0)
    message(SEND_ERROR "the README's \"What it does not do\" lacks \"${expected}\"")
    set(failed TRUE)
  endif()
endforeach()
if(NOT failed)
  message(STATUS "the README gives the OSC input ports' bound as the code sets it")
endif()
