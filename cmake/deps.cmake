# Third-party libraries (cross-built into the cache by tools/dev), the toolchain's DirectX libraries,
# GoogleTest, and the runtime DLLs the executables need next to them under Wine.

set(VESK_DEPS "" CACHE STRING "Prefixes of the cross-built third-party libraries")
set(VESK_EMULATOR "" CACHE FILEPATH "Runs a Windows executable on this machine (Wine wrapper)")
if(VESK_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESK_EMULATOR})
endif()

set(_mingw_root /usr/x86_64-w64-mingw32)
set(_runtime_dlls ${_mingw_root}/lib/zlib1.dll ${_mingw_root}/lib/libwinpthread-1.dll)
foreach(_lib IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_lib}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND _runtime_dlls ${_path})
endforeach()

# vesk_import(<target> <import library> <dll>): an imported DLL from one of the VESK_DEPS prefixes.
function(vesk_import target implib dll)
  foreach(prefix IN LISTS VESK_DEPS)
    if(EXISTS ${prefix}/lib/${implib})
      add_library(${target} SHARED IMPORTED GLOBAL)
      set_target_properties(${target} PROPERTIES
        IMPORTED_IMPLIB ${prefix}/lib/${implib}
        IMPORTED_LOCATION ${prefix}/bin/${dll}
        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
      file(COPY ${prefix}/bin/${dll} DESTINATION ${CMAKE_BINARY_DIR}/bin)
      set_property(GLOBAL APPEND PROPERTY VESK_RUNTIME_DLLS ${prefix}/bin/${dll})
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${implib} not found in VESK_DEPS (run tools/dev setup)")
endfunction()

add_library(vesk_zlib INTERFACE)
target_link_libraries(vesk_zlib INTERFACE ${_mingw_root}/lib/libz.dll.a)

vesk_import(vesk_png libpng16.dll.a libpng16.dll)
target_link_libraries(vesk_png INTERFACE vesk_zlib)

# FreeImage (BMP, JPEG and TIFF readers; libjpeg, libtiff and zlib inside the DLL).
vesk_import(vesk_freeimage libFreeImage.dll.a FreeImage.dll)

# vesk_import_static(<target> <library> <header>): a static library from one of the VESK_DEPS prefixes.
function(vesk_import_static target lib header)
  foreach(prefix IN LISTS VESK_DEPS)
    if(EXISTS ${prefix}/lib/${lib} AND EXISTS ${prefix}/include/${header})
      add_library(${target} STATIC IMPORTED GLOBAL)
      set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION ${prefix}/lib/${lib}
        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${lib} not found in VESK_DEPS (run tools/dev setup)")
endfunction()

# Lua 5.1 (static), linked into the scripting library.
vesk_import_static(vesk_lua liblua.a lua.hpp)

# libsquish (static), the block codec under platform/atiCompress.
vesk_import_static(vesk_squish libsquish.a squish.h)

file(COPY ${_runtime_dlls} DESTINATION ${CMAKE_BINARY_DIR}/bin)
# Every DLL the libraries load beside them (installed with them, cmake/install.cmake).
set_property(GLOBAL APPEND PROPERTY VESK_RUNTIME_DLLS ${_runtime_dlls})

# GoogleTest from Debian's source package, built with the cross toolchain.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Built as test code (cmake/vesk.cmake).
target_compile_options(gtest PRIVATE ${VESK_TEST_COMPILE_OPTIONS})
target_compile_options(gmock PRIVATE ${VESK_TEST_COMPILE_OPTIONS})
add_library(vesk_gtest INTERFACE)
target_link_libraries(vesk_gtest INTERFACE gtest gmock)
