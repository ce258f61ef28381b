# SPDX-License-Identifier: MIT
# cmake -DPROGRAM=... -DSTATUS=n -DSTDOUT=regex -DSTDERR=regex [-DARGS=a|b] [-DDISPLAY=name] -P ExpectRun.cmake
# Runs the program with no display (or only the one named, for X11) and fails unless it exits with
# exactly STATUS and its stdout and stderr match.
string(REPLACE "|" ";" ARGS "${ARGS}")
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
if(DEFINED DISPLAY)
    set(ENV{DISPLAY} "${DISPLAY}")
    set(ENV{QT_QPA_PLATFORM} xcb)
else()
    unset(ENV{DISPLAY})
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${status}" STREQUAL "${STATUS}")
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT "${out}" MATCHES "${STDOUT}")
    message(FATAL_ERROR "stdout does not match \"${STDOUT}\":\n${out}")
endif()
if(NOT "${err}" MATCHES "${STDERR}")
    message(FATAL_ERROR "stderr does not match \"${STDERR}\":\n${err}")
endif()
