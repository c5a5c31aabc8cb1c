# Every text that reaches a browser or a mail server is Shift_JIS (CP932).
# The sources are UTF-8; the build compiles copies of them in which the
# narrow string literals are written as the escapes of their CP932 bytes
# (tools/cp932_literals.cpp, through glibc iconv), so GCC and clang make
# the same bytes without a compiler's own charset flag. The copies live
# under ${QAVO_TEXT_DIR} with the folders of the tree; each begins with a
# #line directive naming its original, so messages point at the original.
set(QAVO_TEXT_DIR ${CMAKE_BINARY_DIR}/cp932)

add_executable(cp932_literals ${CMAKE_SOURCE_DIR}/tools/cp932_literals.cpp)

file(GLOB_RECURSE QAVO_TEXT_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
  ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp ${CMAKE_SOURCE_DIR}/tests/unit/*.h
  ${CMAKE_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/*.h
  ${CMAKE_SOURCE_DIR}/tests/browser/tools/*.cpp ${CMAKE_SOURCE_DIR}/tests/browser/tools/*.h
  ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.h
  ${CMAKE_SOURCE_DIR}/fuzz/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/*.h)

# The copy of a source file of the tree.
function(qavo_text_copy_path source out_var)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  set(${out_var} ${QAVO_TEXT_DIR}/${relative} PARENT_SCOPE)
endfunction()

set(QAVO_TEXT_COPIES)
foreach(source ${QAVO_TEXT_SOURCES})
  qavo_text_copy_path(${source} copy)
  get_filename_component(copy_dir ${copy} DIRECTORY)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${copy_dir}
    COMMAND cp932_literals ${source} ${copy}
    DEPENDS cp932_literals ${source}
    VERBATIM)
  list(APPEND QAVO_TEXT_COPIES ${copy})
endforeach()
# One target makes every copy, before anything that compiles them.
add_custom_target(qavo_cp932_texts DEPENDS ${QAVO_TEXT_COPIES})

# The copies of `sources` (files of the tree), for a target's source list.
function(qavo_text_copies out_var)
  set(copies)
  foreach(source ${ARGN})
    qavo_text_copy_path(${source} copy)
    list(APPEND copies ${copy})
  endforeach()
  set(${out_var} ${copies} PARENT_SCOPE)
endfunction()

# A target compiled from copies waits for them.
function(qavo_uses_text_copies target)
  add_dependencies(${target} qavo_cp932_texts)
endfunction()
