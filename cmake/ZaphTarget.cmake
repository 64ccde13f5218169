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

# Sources of a folder tree, picked up as files are added.
function(zaph_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
