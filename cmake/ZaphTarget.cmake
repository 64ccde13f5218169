# Warnings for our own code only (third-party headers come in as SYSTEM).
# A batch of files compiled as one (ZAPH_UNITY_BUILD) makes GCC warn about
# each test fixture of an unnamed namespace: -Wsubobject-linkage is meant for
# headers, and a batch includes the sources as if they were headers.
function(zaph_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZAPH_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Test programs and benchmarks keep line tables only (enough for a backtrace),
# and the test programs' own code is not optimised: the code under test is
# the libraries', built as the program is. Most of a test file's compile
# time is otherwise spent on full debug information and optimisation that no
# one reads or measures.
set(ZAPH_TEST_OPTIMISATION -O0 CACHE STRING "The optimisation of the test programs' own code")
function(zaph_lighter_build target)
  set(_optimise "")
  if(ARGV1 STREQUAL "TEST")
    set(_optimise ${ZAPH_TEST_OPTIMISATION})
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${_optimise} -g1>)
endfunction()
