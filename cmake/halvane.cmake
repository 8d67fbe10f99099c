# Project-wide helpers.

set(HALVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 at -O2 reports std::string's own appends and std::variant's
  # destructor as overlapping copies and frees of non-heap objects (GCC bugs
  # 105329 and 104475); both are wrong about library code we only call.
  list(APPEND HALVANE_WARNINGS -Wno-restrict -Wno-free-nonheap-object)
endif()
# CI turns warnings in our own targets into errors; generated parser code
# compiles with flags of its own and is not affected.
option(HALVANE_WERROR "Treat warnings in the project's own code as errors" OFF)
if(HALVANE_WERROR)
  list(APPEND HALVANE_WARNINGS -Werror)
endif()

# halvane_library(NAME SOURCES ... DEPS ...)
# One library per package; every package sees src/ as its include root.
function(halvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${HALVANE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# halvane_test(NAME SOURCES ... DEPS ...)
# A GoogleTest binary; each test case becomes one CTest test.
function(halvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${HALVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} halvane_test_support GTest::gmock GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${ARG_PROPERTIES})
endfunction()
