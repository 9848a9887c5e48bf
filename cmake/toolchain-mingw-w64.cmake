# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads
# variant); tests and tools run under Wine.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
#         -DZTV_QT_MINGW=<static Qt for MinGW>      (scripts/qt-mingw.sh prints it)
#
# Without ZTV_QT_MINGW only the parts without Qt can be built
# (-DZTV_BUILD_SHELL=OFF -DZTV_BUILD_CLI=OFF -DZTV_BUILD_SIM=OFF
# -DZTV_BUILD_BENCH=OFF). ztv-cli.exe alone needs the Qt but not the window:
# -DZTV_BUILD_SHELL=OFF.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZTV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZTV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZTV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZTV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZTV_MINGW_TRIPLE})
# The Windows Qt is a root of its own; its CMake packages are found there, and
# its build tools (moc, rcc, uic) are the host's, of the same version.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZTV_QT_MINGW)
if(ZTV_QT_MINGW)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ZTV_QT_MINGW}")
  list(APPEND CMAKE_PREFIX_PATH "${ZTV_QT_MINGW}")
  set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt's host tools' packages")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: Wine finds no MinGW runtime DLLs, and a missing one ends
# the program silently with exit code 53.
# An optimised build is -O2 (CMake's own choice for Release here is -O3).
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of an optimised build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of an optimised build")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s" CACHE STRING "An optimised build carries no symbols")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test executables run under Wine, in a Wine prefix of the build's own (the
# first run creates it; scripts/test-windows.sh does so before the tests).
set(ZTV_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "env;WINEDEBUG=-all;WINEPREFIX=${ZTV_WINEPREFIX};WINEDLLOVERRIDES=mscoree,mshtml=;wine")
