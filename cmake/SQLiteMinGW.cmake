# SQLite for the Windows build, from the amalgamation: Debian ships SQLite for
# Linux only. Static, with the same version as Debian's libsqlite3 (3.40.1).
# Defines the target SQLite::SQLite3, as CMake's FindSQLite3 does on Linux.
#
# The source is ../shared/sqlite/sqlite-amalgamation-3.40.1.tar.xz, or the
# tarball ZTV_SQLITE_SOURCE names. The one from ../shared must have the
# pinned SHA-256 sum (cmake/third-party.sha256). It is unpacked into the build folder on the
# first configure.

set(ZTV_SQLITE_SOURCE "${CMAKE_SOURCE_DIR}/../shared/sqlite/sqlite-amalgamation-3.40.1.tar.xz"
    CACHE FILEPATH "The SQLite 3.40.1 amalgamation for the Windows build")
get_filename_component(ZTV_SQLITE_SOURCE "${ZTV_SQLITE_SOURCE}" ABSOLUTE)
if(NOT EXISTS "${ZTV_SQLITE_SOURCE}")
  message(FATAL_ERROR "No SQLite amalgamation at ${ZTV_SQLITE_SOURCE}: put the tarball of "
                      "SQLite 3.40.1 there or name it with -DZTV_SQLITE_SOURCE=...")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/PinnedSources.cmake)
ztv_check_pinned("${ZTV_SQLITE_SOURCE}" "${CMAKE_SOURCE_DIR}/../shared/sqlite"
                 sqlite-amalgamation-3.40.1.tar.xz)

set(ZTV_SQLITE_DIR "${CMAKE_BINARY_DIR}/third_party/sqlite")
file(SHA256 "${ZTV_SQLITE_SOURCE}" ztv_sqlite_hash)
set(ztv_sqlite_stamp "${ZTV_SQLITE_DIR}/.ztv-unpacked")
set(ztv_sqlite_done "")
if(EXISTS "${ztv_sqlite_stamp}")
  file(READ "${ztv_sqlite_stamp}" ztv_sqlite_done)
endif()
if(NOT ztv_sqlite_done STREQUAL ztv_sqlite_hash)
  file(REMOVE_RECURSE "${ZTV_SQLITE_DIR}")
  file(ARCHIVE_EXTRACT INPUT "${ZTV_SQLITE_SOURCE}" DESTINATION "${ZTV_SQLITE_DIR}/unpacked")
  file(GLOB_RECURSE ztv_sqlite_c "${ZTV_SQLITE_DIR}/unpacked/*/sqlite3.c" "${ZTV_SQLITE_DIR}/unpacked/sqlite3.c")
  list(LENGTH ztv_sqlite_c n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${ZTV_SQLITE_SOURCE} holds no single sqlite3.c")
  endif()
  get_filename_component(ztv_sqlite_src "${ztv_sqlite_c}" DIRECTORY)
  file(COPY "${ztv_sqlite_src}/sqlite3.c" "${ztv_sqlite_src}/sqlite3.h" DESTINATION "${ZTV_SQLITE_DIR}")
  file(WRITE "${ztv_sqlite_stamp}" "${ztv_sqlite_hash}")
endif()

enable_language(C)
add_library(ztv_sqlite STATIC "${ZTV_SQLITE_DIR}/sqlite3.c")
# Thread-safe as Debian's build; no extension loading (nothing of ours loads one).
target_compile_definitions(ztv_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
# Not our code: built as upstream ships it, without our warning rules.
target_compile_options(ztv_sqlite PRIVATE -w -O2)
target_include_directories(ztv_sqlite PUBLIC "${ZTV_SQLITE_DIR}")
add_library(SQLite::SQLite3 ALIAS ztv_sqlite)
