# Shared build helpers. Every folder under src/, tests/unit/ and bench/ that has a
# CMakeLists.txt is picked up by quillet_add_subdirectories, so a subsystem adds
# its own targets without touching the top-level file.

set(QUILLET_WARNINGS -Wall -Wextra -Werror)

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

# quillet_library(NAME SOURCES ... LIBS ...): a static library whose includes are
# rooted at src/ (so code includes "json/json.h", "platform/shell/shell.h", ...).
function(quillet_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${QUILLET_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# quillet_unit_test(NAME SOURCES ... LIBS ...): a GoogleTest executable whose
# cases are registered with CTest one by one.
function(quillet_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/unit)
  target_compile_options(${name} PRIVATE ${QUILLET_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

function(quillet_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${QUILLET_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
