# The SHA-256 sums of the third-party tarballs the Windows build takes from
# ../shared, pinned in cmake/third-party.sha256 (sha256sum's format, by file
# name). A tarball from there whose sum is not the pinned one stops the
# configure: nothing unchecked from outside goes into the program. A tarball
# the builder names on the command line (ZTV_*_SOURCE) is the builder's own
# choice and is taken as it is.

set(ZTV_PINNED_SUMS "${CMAKE_CURRENT_LIST_DIR}/third-party.sha256")

# ztv_check_pinned(TARBALL SHARED_FOLDER PINNED_NAME): when TARBALL is
# SHARED_FOLDER/PINNED_NAME, stops with a message unless its sum is the one
# pinned for PINNED_NAME.
function(ztv_check_pinned tarball shared_folder pinned_name)
  get_filename_component(shared_tarball "${shared_folder}/${pinned_name}" ABSOLUTE)
  if(NOT tarball STREQUAL shared_tarball)
    return()
  endif()
  file(STRINGS "${ZTV_PINNED_SUMS}" lines REGEX "^[0-9a-f]+  ")
  set(expected "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" _ "${line}")
    if(CMAKE_MATCH_2 STREQUAL pinned_name)
      set(expected "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(expected STREQUAL "")
    message(FATAL_ERROR "No SHA-256 sum is pinned for ${pinned_name} in ${ZTV_PINNED_SUMS}")
  endif()
  file(SHA256 "${tarball}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "A tarball from ${shared_folder} is not the pinned one:\n"
                        "  ${tarball}\n"
                        "  SHA-256 ${actual}\n"
                        "  pinned  ${expected} (${pinned_name})\n"
                        "The sums are pinned in ${ZTV_PINNED_SUMS}.")
  endif()
endfunction()
