# Shared build rules for the project's libraries and test executables.

# Our own targets build without warnings: every warning is an error.
set(VESK_WARNINGS -Wall -Wextra -Werror)

# Test code (the test executables, and the libraries and programs that only tests and fuzzers use) builds
# with lighter optimisation and line tables only (a backtrace still has functions and lines): it is most of
# the build, and its own speed matters little. The libraries themselves keep the build type's flags.
set(VESK_TEST_COMPILE_OPTIONS -O1 -g1)

# Test executables compile their sources in batches (one unit includes several .cpp files): nearly every
# test source parses GoogleTest, Windows, Direct3D 9 and D3DX, which costs more than the test itself, and a
# batch parses them once. A source's names in an anonymous namespace are shared with its batch, so test
# sources give their helpers names of their own. GCC takes a batched source for a header and would warn of
# its fixtures in anonymous namespaces; that warning is for headers only.
# The batch sources are ours (vesk_test_batches below), not CMake's unity build, whose generated sources
# include each file by its absolute path: a batch includes its files by their paths in the checkout, found
# through the checkout's folder given with -idirafter, which the compiler cache rewrites relative to the
# build folder, so that another clone of the same sources hits the cache.
set(VESK_TEST_BATCH_SIZE 8)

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

# vesk_test(<name> [LIBS <libs...>] [OWN_MAIN] [UNBATCHED] [SHARDS <n>] [COST <seconds>])
# One GoogleTest executable of every .cpp below the current folder, compiled in batches
# (VESK_TEST_BATCH_SIZE; the .cpp files added to the target later in the folder's CMakeLists.txt too) and run
# under Wine; with UNBATCHED every source is compiled on its own, as is a source whose property
# VESK_UNBATCHED is set. The shared main (with a crash handler) is linked unless OWN_MAIN is given.
# Registered as one CTest entry, or with SHARDS as <n> entries <name>.1 … <name>.<n> that CTest runs side by
# side: each runs the executable with GoogleTest's sharding variables, which give
# every test (those added later too) to exactly one of them; each ends with the executable's end-of-run
# checks. COST, the seconds an entry takes, lets a first run (no timings of a run before) start the long
# entries first.
function(vesk_test name)
  cmake_parse_arguments(ARG "OWN_MAIN;UNBATCHED" "SHARDS;COST" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A fuzz/ folder below the test folder holds a fuzzer with its own rules (a library and a program).
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/fuzz/")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vesk_gtest)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE vesk_test_main)
  endif()
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  if(NOT ARG_UNBATCHED)
    # At the end of the folder's CMakeLists.txt, once every source is on the target.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vesk_test_batches [[${name}]])")
  endif()
  if(NOT ARG_SHARDS)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set(entries ${name})
  else()
    set(entries)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}.${shard} COMMAND ${name} --gtest_color=no)
      set_tests_properties(${name}.${shard} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND entries ${name}.${shard})
    endforeach()
  endif()
  set_tests_properties(${entries} PROPERTIES TIMEOUT 900)
  if(ARG_COST)
    set_tests_properties(${entries} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# vesk_test_batches(<name>): the target's C++ sources, in their order, replaced by batch sources of
# VESK_TEST_BATCH_SIZE each (the last may have fewer), written into <name>_batches/ of the current build
# folder; a source whose property VESK_UNBATCHED is set stays on its own. A batch includes its sources by
# their paths relative to the checkout, and only the checkout's folder after every other include folder
# (-idirafter) finds them: the unit's own includes resolve as they would without it. A batch source is
# rewritten only when its text changes, so a new configuration rebuilds only the batches that changed.
function(vesk_test_batches name)
  get_target_property(sources ${name} SOURCES)
  set(kept)
  set(batched)
  foreach(source IN LISTS sources)
    set(alone TRUE)
    if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "^\\$<")
      get_source_file_property(alone ${source} VESK_UNBATCHED)
    endif()
    if(alone)
      list(APPEND kept ${source})
    else()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(batches)
  set(index 0)
  while(index LESS count)
    math(EXPR batch "${index} / ${VESK_TEST_BATCH_SIZE}")
    set(text "// Generated by vesk_test (cmake/vesk.cmake): batch ${batch} of ${name}.\n")
    foreach(offset RANGE 1 ${VESK_TEST_BATCH_SIZE})
      if(index LESS count)
        list(GET batched ${index} path)
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
        if(relative MATCHES "^\\.\\./")
          set(relative ${path}) # outside the checkout: by its full path
        endif()
        string(APPEND text "#include \"${relative}\"\n")
        math(EXPR index "${index} + 1")
      endif()
    endforeach()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches/batch_${batch}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
    list(APPEND batches ${file})
  endwhile()
  if(batches)
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS "-idirafter;${CMAKE_SOURCE_DIR}")
  endif()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept} ${batches})
endfunction()
