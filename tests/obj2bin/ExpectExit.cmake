# SPDX-License-Identifier: MIT
# cmake -DPROGRAM=... -DSTATUS=n -DMESSAGE=text -DARGS=a|b -P ExpectExit.cmake
# Runs the program and fails unless it exits with exactly STATUS and says MESSAGE on stderr.
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${status}" STREQUAL "${STATUS}")
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\nstdout: ${out}\nstderr: ${err}")
endif()
string(FIND "${err}" "${MESSAGE}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "stderr lacks \"${MESSAGE}\":\n${err}")
endif()
if(NOT "${out}" STREQUAL "")
    message(FATAL_ERROR "stdout not empty: ${out}")
endif()
