# The install step (cmake --install, driven by tools/dev install): the libraries' DLLs and import
# libraries, their public headers, the runtime DLLs they need and a CMake package configuration, so that
# a MinGW-w64 project finds them with find_package(Vesk) and links the targets Vesk::<library>.
#
#   <prefix>/include                 public headers of every packaged library
#   <prefix>/lib/lib<library>.dll.a  import libraries
#   <prefix>/bin/*.dll               the libraries' DLLs and the runtime DLLs they load
#   <prefix>/lib/cmake/Vesk          VeskConfig.cmake

set(_vesk_packaged "")
set(_vesk_package_lines "")
set(_vesk_package_includes "")

# vesk_package_library(<target>): installs the library (a DLL with its import library, or a static library)
# and adds its imported target to the package. Its usage requirements (public include folders, libraries it
# links publicly) are read from the target; a library it links publicly must be packaged before it, or be
# one of the toolchain's (d3d9, ...).
function(vesk_package_library name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(kind SHARED)
    set(files "$<TARGET_LINKER_FILE_NAME:${name}> $<TARGET_FILE_NAME:${name}>")
  elseif(type STREQUAL "STATIC_LIBRARY")
    set(kind STATIC)
    set(files "$<TARGET_FILE_NAME:${name}> -")
  else()
    message(FATAL_ERROR "vesk_package_library(${name}): not a DLL or a static library")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
  get_target_property(includes ${name} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS includes)
    string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" dir "${dir}")
    if(dir AND NOT dir MATCHES "^\\$<" AND NOT dir IN_LIST _vesk_package_includes)
      install(DIRECTORY ${dir}/ DESTINATION include FILES_MATCHING PATTERN "*.h")
      list(APPEND _vesk_package_includes ${dir})
    endif()
  endforeach()
  set(links "")
  get_target_property(interface ${name} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS interface)
    # A DLL's private libraries are inside it; a static library's are its users' to link.
    if(lib MATCHES "^\\$<LINK_ONLY:(.*)>$")
      if(kind STREQUAL SHARED)
        continue()
      endif()
      set(lib ${CMAKE_MATCH_1})
    endif()
    # "::@(<directory>)" ... "::@": the marks CMake puts around the items a target_link_libraries call from
    # another folder (modules/ppfx for sollune) added; they are not libraries.
    if(NOT lib OR lib MATCHES "^::@")
      continue()
    elseif(lib IN_LIST _vesk_packaged)
      list(APPEND links Vesk::${lib})
    elseif(TARGET ${lib})
      message(FATAL_ERROR "vesk_package_library(${name}): it links ${lib} publicly, which is not packaged")
    else()
      list(APPEND links ${lib})
    endif()
  endforeach()
  list(JOIN links " " links)
  string(STRIP "${name} ${kind} ${files} ${links}" line)
  set(_vesk_package_lines "${_vesk_package_lines}_vesk_library(${line})\n" PARENT_SCOPE)
  list(APPEND _vesk_packaged ${name})
  set(_vesk_packaged ${_vesk_packaged} PARENT_SCOPE)
  set(_vesk_package_includes ${_vesk_package_includes} PARENT_SCOPE)
endfunction()

# The packaged libraries, each after those it links.
vesk_package_library(basken)
vesk_package_library(corvale)
vesk_package_library(hollin)
vesk_package_library(dravik)
vesk_package_library(sollune)
vesk_package_library(tarrow)
vesk_package_library(mirrel)
vesk_package_library(wyndle)
vesk_package_library(brannic)
vesk_package_library(fennow)
vesk_package_library(tolleth)
vesk_package_library(marrowe)
vesk_package_library(quenby)
vesk_package_library(xbox360)
vesk_package_library(quendle)
vesk_package_library(pellory)

get_property(_vesk_runtime_dlls GLOBAL PROPERTY VESK_RUNTIME_DLLS)
install(FILES ${_vesk_runtime_dlls} DESTINATION bin)

string(STRIP "${_vesk_package_lines}" VESK_PACKAGE_LIBRARIES)
# The libraries' file names are filled in when the build is generated.
configure_file(${CMAKE_CURRENT_LIST_DIR}/VeskConfig.cmake.in ${CMAKE_BINARY_DIR}/package/VeskConfig.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/VeskConfig.cmake INPUT ${CMAKE_BINARY_DIR}/package/VeskConfig.cmake.in)
install(FILES ${CMAKE_BINARY_DIR}/package/VeskConfig.cmake DESTINATION lib/cmake/Vesk)
