# Shared build helpers. Every folder under src/, tests/unit/ and bench/ that has a
# CMakeLists.txt is picked up by quillet_add_subdirectories, so a subsystem adds
# its own targets without touching the top-level file.

set(QUILLET_WARNINGS -Wall -Wextra)
if(QUILLET_WERROR)
  list(APPEND QUILLET_WARNINGS -Werror)
endif()

# Add every immediate child folder of DIR (recursively for folders without a
# CMakeLists.txt of their own) that holds a CMakeLists.txt.
function(quillet_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    set(path ${CMAKE_SOURCE_DIR}/${dir}/${child})
    if(IS_DIRECTORY ${path})
      if(EXISTS ${path}/CMakeLists.txt)
        add_subdirectory(${path} ${CMAKE_BINARY_DIR}/${dir}/${child})
      else()
        quillet_add_subdirectories(${dir}/${child})
      endif()
    endif()
  endforeach()
endfunction()

# quillet_library(NAME SOURCES ... LIBS ...): a static library of the folder it
# is declared in. Code names headers by their path under src/ ("json/json.h",
# "core/runtime.h"), yet a library sees only its own folder and the folders of
# the libraries it links: each library publishes its folder through a directory
# of its own in the build tree (a link named like the folder), so a header of a
# layer that the library does not link is not found and the build fails.
function(quillet_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(published ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${published}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  set(link ${published}/${folder})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} target)
  endif()
  if(NOT target STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    file(REMOVE ${link})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${published})
  target_compile_options(${name} PRIVATE ${QUILLET_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# g++ 12 takes the frame allocation of Asio's awaitables for a mismatched
# new/delete pair (a false positive of its coroutine lowering).
function(quillet_gcc_coroutine_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
  endif()
endfunction()

# Every unit-test executable, and nothing else: what a run of the unit tests
# needs built (the sanitizer layer of the tests builds just this).
add_custom_target(quillet_unit_tests)

# The time limit of one unit test case. A thread-sanitized build runs the
# tests several times slower (its preset raises the limit).
set(QUILLET_TEST_TIMEOUT 120 CACHE STRING "Time limit of one unit test case, in seconds")

# quillet_unit_test(NAME SOURCES ... LIBS ...): a GoogleTest executable whose
# cases are registered with CTest one by one.
function(quillet_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  add_dependencies(quillet_unit_tests ${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
  target_compile_options(${name} PRIVATE ${QUILLET_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${QUILLET_TEST_TIMEOUT})
endfunction()

function(quillet_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUILLET_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
