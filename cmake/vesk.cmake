# Shared build rules for the project's libraries and test executables.

# Our own targets build without warnings: every warning is an error.
set(VESK_WARNINGS -Wall -Wextra -Werror)

# Test code (the test executables, and the libraries and programs that only tests and fuzzers use) builds
# with lighter optimisation and line tables only (a backtrace still has functions and lines): it is most of
# the build, and its own speed matters little. The libraries themselves keep the build type's flags.
set(VESK_TEST_COMPILE_OPTIONS -O1 -g1)

# The system headers that nearly every unit of a target parses (Windows, Direct3D 9, the standard library;
# the tests add GoogleTest and D3DX), precompiled once per target. Only headers that are not ours: a change
# of our own headers never rebuilds them, and each source still includes what it uses.
set(VESK_SYSTEM_PCH <windows.h> <d3d9.h> <algorithm> <cmath> <cstdio> <cstring> <functional> <vector>)

# vesk_library(<name> EXPORT_DEFINE <macro> [LIBS <libs...>])
# A DLL made of every .cpp below <folder>/src; <folder>/include is its public include folder and
# <folder>/src a private one. <macro> is defined while the library itself is compiled.
function(vesk_library name)
  cmake_parse_arguments(ARG "" "EXPORT_DEFINE" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(ARG_EXPORT_DEFINE)
    target_compile_definitions(${name} PRIVATE ${ARG_EXPORT_DEFINE})
  endif()
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "")
endfunction()

# vesk_test(<name> [LIBS <libs...>] [OWN_MAIN])
# One GoogleTest executable of every .cpp below the current folder, registered as one CTest entry and run
# under Wine. The shared main (with a crash handler) is linked unless OWN_MAIN is given; its units use the
# tests' precompiled header (tests/CMakeLists.txt).
function(vesk_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A fuzz/ folder below the test folder holds a fuzzer with its own rules (a library and a program).
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/fuzz/")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vesk_gtest)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE vesk_test_main)
  endif()
  target_precompile_headers(${name} REUSE_FROM vesk_test_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
