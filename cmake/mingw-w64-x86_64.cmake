# mingw-w64-x86_64.cmake - cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix
# threads), and runs what it builds, the tests among them, under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwTriplet x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex need winpthread, which the win32 flavour lacks.
set(CMAKE_C_COMPILER ${mingwTriplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwTriplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwTriplet}-windres)

# Libraries and headers come from the mingw sysroot (zlib from libz-mingw-w64-dev) and from
# libdeflate's install by scripts/windows-deps; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingwTriplet}
  ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/libdeflate)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 keeps its loader off the PATH; the wine package's wrapper is the fallback.
# Programs run through wine-run, which runs Wine without address randomization, keeps ctest's
# pipes out of Wine, and starts Wine again when a start printed nothing and failed; each retry is
# a line in wine-retries.log.
find_program(MODTIDY_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MODTIDY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${MODTIDY_WINE}
    ${CMAKE_BINARY_DIR}/wine-retries.log)
endif()
