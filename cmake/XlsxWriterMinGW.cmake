# libxlsxwriter for the Windows build, from its source: Debian has it for
# Linux only. The .xlsx workbook takes Excel's place on Windows when Excel is
# missing, and ztv-cli.exe writes one. Static, like Qt, with Debian's zlib for
# MinGW (libz-mingw-w64-dev). Defines the target ztv_xlsxwriter.
#
# The source is libxlsxwriter 1.1.4 (the version of Debian 12), as
# ../shared/libxlsxwriter/ keeps it, or the tarball ZTV_XLSXWRITER_SOURCE
# names. The one from ../shared must have the pinned SHA-256 sum
# (cmake/third-party.sha256).
# It is unpacked into the build folder on the first configure.
#
# One change to it: for MinGW, upstream opens the workbook with the C
# library's fopen, which takes the path in the ANSI code page, so a path
# outside that code page (a user name in another script) cannot be written.
# Here MinGW opens it through the Win32 wide-character calls, as upstream's
# MSVC build does.

set(ZTV_XLSXWRITER_SOURCE "${CMAKE_SOURCE_DIR}/../shared/libxlsxwriter/libxlsxwriter-1.1.4-src.tar.xz"
    CACHE FILEPATH "The source tarball of libxlsxwriter 1.1.4 for the Windows build")
get_filename_component(ZTV_XLSXWRITER_SOURCE "${ZTV_XLSXWRITER_SOURCE}" ABSOLUTE)
if(NOT EXISTS "${ZTV_XLSXWRITER_SOURCE}")
  message(FATAL_ERROR "No libxlsxwriter source at ${ZTV_XLSXWRITER_SOURCE}: put the tarball of "
                      "libxlsxwriter 1.1.4 there or name it with -DZTV_XLSXWRITER_SOURCE=...")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/PinnedSources.cmake)
ztv_check_pinned("${ZTV_XLSXWRITER_SOURCE}" "${CMAKE_SOURCE_DIR}/../shared/libxlsxwriter"
                 libxlsxwriter-1.1.4-src.tar.xz)

set(ZTV_XLSXWRITER_DIR "${CMAKE_BINARY_DIR}/third_party/libxlsxwriter-1.1.4")
file(SHA256 "${ZTV_XLSXWRITER_SOURCE}" ztv_xlsxwriter_hash)
set(ztv_xlsxwriter_stamp "${ZTV_XLSXWRITER_DIR}/.ztv-unpacked")
set(ztv_xlsxwriter_done "")
if(EXISTS "${ztv_xlsxwriter_stamp}")
  file(READ "${ztv_xlsxwriter_stamp}" ztv_xlsxwriter_done)
endif()
if(NOT ztv_xlsxwriter_done STREQUAL ztv_xlsxwriter_hash)
  file(REMOVE_RECURSE "${ZTV_XLSXWRITER_DIR}")
  file(ARCHIVE_EXTRACT INPUT "${ZTV_XLSXWRITER_SOURCE}" DESTINATION "${CMAKE_BINARY_DIR}/third_party")
  if(NOT EXISTS "${ZTV_XLSXWRITER_DIR}/src/packager.c")
    message(FATAL_ERROR "${ZTV_XLSXWRITER_SOURCE} holds no libxlsxwriter-1.1.4/src/packager.c")
  endif()
  # The wide-character workbook path for MinGW (see above).
  set(packager "${ZTV_XLSXWRITER_DIR}/src/packager.c")
  file(READ "${packager}" text)
  set(mingw_ansi "#ifdef __MINGW32__\n#undef _WIN32\n#endif\n")
  string(FIND "${text}" "${mingw_ansi}" at)
  if(at LESS 0)
    message(FATAL_ERROR "libxlsxwriter's packager.c is not the one of 1.1.4")
  endif()
  string(REPLACE "${mingw_ansi}" "/* MinGW too: the Win32 calls with a UTF-16 path (ZTV). */\n"
         text "${text}")
  file(WRITE "${packager}" "${text}")
  file(WRITE "${ztv_xlsxwriter_stamp}" "${ztv_xlsxwriter_hash}")
endif()

enable_language(C)
file(GLOB ztv_xlsxwriter_sources "${ZTV_XLSXWRITER_DIR}/src/*.c")
set(lxw_third "${ZTV_XLSXWRITER_DIR}/third_party")
add_library(ztv_xlsxwriter STATIC ${ztv_xlsxwriter_sources}
  ${lxw_third}/minizip/ioapi.c ${lxw_third}/minizip/zip.c ${lxw_third}/minizip/iowin32.c
  ${lxw_third}/tmpfileplus/tmpfileplus.c ${lxw_third}/md5/md5.c)
# Upstream's definitions for a static MinGW build.
target_compile_definitions(ztv_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT USE_FILE32API)
# Not our code: built as upstream ships it, without our warning rules.
target_compile_options(ztv_xlsxwriter PRIVATE -w)
target_include_directories(ztv_xlsxwriter PUBLIC "${ZTV_XLSXWRITER_DIR}/include")

# The static zlib (FindZLIB would take the import library of the DLL).
find_library(ZTV_MINGW_ZLIB NAMES libz.a REQUIRED)
target_link_libraries(ztv_xlsxwriter PUBLIC "${ZTV_MINGW_ZLIB}")
