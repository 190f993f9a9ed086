# windows-libraries.cmake - the libraries of a Windows build, found where the mingw cross build
# has them, as the targets the Linux build gets from pkg-config and the packages' CMake files.

# libdeflate, built for mingw from Debian's source package by scripts/windows-deps, which
# installs it where the toolchain file's CMAKE_FIND_ROOT_PATH looks; run here when it has not run
# (it returns at once when its build is there).
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps OUTPUT_QUIET
  RESULT_VARIABLE windowsDepsStatus)
if(NOT windowsDepsStatus EQUAL 0)
  message(FATAL_ERROR "scripts/windows-deps failed (${windowsDepsStatus}): no libdeflate for mingw")
endif()
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_LIBRARY NAMES libdeflate.a REQUIRED)
add_library(PkgConfig::LIBDEFLATE STATIC IMPORTED)
set_target_properties(PkgConfig::LIBDEFLATE PROPERTIES IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})

# zlib from libz-mingw-w64-dev; its static archive, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# toml++ is header-only (TOML_HEADER_ONLY is its default). Its headers sit in the host's
# /usr/include, which must not be on a cross compiler's include path (the host's C headers
# would shadow mingw's), so a folder holding only a link to toml++/ stands in for it.
find_path(MODTIDY_TOMLPLUSPLUS_PARENT toml++/toml.h PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(tomlIncludeDir ${CMAKE_BINARY_DIR}/tomlplusplus-include)
file(MAKE_DIRECTORY ${tomlIncludeDir})
file(CREATE_LINK ${MODTIDY_TOMLPLUSPLUS_PARENT}/toml++ ${tomlIncludeDir}/toml++ SYMBOLIC)
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${tomlIncludeDir} INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1)
