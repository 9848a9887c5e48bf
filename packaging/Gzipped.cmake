# Writes OUTPUT, a file gzipped as Debian packages have it (gzip -9n: the
# best compression, no name or time stamp, so the same input gives the same
# bytes). From INPUT as it is, or from the manual page source MAN_SOURCE
# made into roff by md2man.awk with VERSION and DATE.
#
#   cmake -DGZIP=... -DOUTPUT=x.gz -DINPUT=file -P Gzipped.cmake
#   cmake -DGZIP=... -DOUTPUT=x.1.gz -DAWK=... -DMAN_SOURCE=x.1.md -DVERSION=... -DDATE=... -P Gzipped.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED MAN_SOURCE)
  get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
  string(REGEX REPLACE "\\.gz$" "" INPUT "${OUTPUT}")
  execute_process(
    COMMAND "${AWK}" -v "version=${VERSION}" -v "date=${DATE}" -f "${here}/man/md2man.awk" "${MAN_SOURCE}"
    OUTPUT_FILE "${INPUT}.new"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${INPUT}.new")
    message(FATAL_ERROR "md2man.awk failed on ${MAN_SOURCE}")
  endif()
  file(RENAME "${INPUT}.new" "${INPUT}")
endif()

execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.new" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "gzip failed on ${INPUT}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
