# Runs one program and checks its exit status and what it wrote to standard
# error: cmake -DPROGRAM=... -DARGS=a;b -DSTATUS=2 -DERR=regex [-DEMULATOR=...]
#                -P exit_status.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, not ${STATUS}\nout: ${out}\nerr: ${err}")
endif()
if(NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "standard error does not match '${ERR}':\n${err}")
endif()
message(STATUS "exit status ${status}: ${err}")
