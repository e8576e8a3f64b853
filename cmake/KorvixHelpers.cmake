# One test executable per source folder: every *.cpp in the folder is part of it,
# and each GoogleTest case becomes its own CTest test.
# GoogleTest is needed only when the tests are built: a release build for running the
# program does without it.
if(KORVIX_TESTS)
  include(GoogleTest)
  find_package(GTest REQUIRED)
endif()

# How test code is compiled: every test executable, and the one that precompiles the
# headers they share (a precompiled header is used only by compiles with its options).
function(korvix_test_code name)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE KORVIX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # Some libraries' compile flags bring -pthread; all test code takes it, so that one
  # precompiled header fits every test file.
  target_compile_options(${name} PRIVATE -pthread)
  if(KORVIX_SANITIZE)
    # The code under test stays instrumented; the test code itself is built plain and
    # unoptimised, which cuts the sanitized build's compile time by about two thirds, and
    # with line tables only (all a failure's stack needs), a sixth of what is left.
    target_compile_options(${name} PRIVATE -O0 -g1 -fno-sanitize=all)
  endif()
  if(KORVIX_TSAN)
    # Under ThreadSanitizer the test code stays instrumented, since its own threads and
    # atomics are part of what the checker must see; unoptimised, it builds much faster.
    target_compile_options(${name} PRIVATE -O0)
  endif()
endfunction()

# GoogleTest's headers and the standard headers most test files include take about two
# seconds of every test file's compile: they are compiled once, by an executable that
# holds no tests, and that compile is reused by every test executable.
function(korvix_add_test_headers name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/support/SharedTestHeaders.cpp)
  korvix_test_code(${name})
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <algorithm> <array> <atomic> <chrono> <cmath>
                            <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory> <sstream>
                            <string> <thread> <vector>)
endfunction()

function(korvix_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  korvix_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM korvix_test_headers)
  set(properties TIMEOUT 300)
  if(name IN_LIST KORVIX_THREAD_SUITES)
    list(APPEND properties LABELS threads)
  endif()
  if(KORVIX_TSAN)
    list(APPEND properties ENVIRONMENT "TSAN_OPTIONS=${KORVIX_TSAN_OPTIONS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${properties})
endfunction()

# One benchmark program per source file; CTest runs each once, briefly, so that it
# keeps building and running (the figures are read from a release build).
function(korvix_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  if(KORVIX_TESTS)
    add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 600)
  endif()
endfunction()

# One static library per source folder: every *.cpp in the folder (minus EXCLUDE) is
# part of it. A folder that has no sources yet gives an interface library, so that
# targets depending on it still configure.
function(korvix_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/emulator)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/emulator)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()
