# SPDX-License-Identifier: MIT
# cmake -DSDCC=... -DSREC_CAT=... -DPROGRAM=obj2bin -DSOURCE=blink.c -DWORK=dir -P SdccCompare.cmake
# Compiles SOURCE for the 8051, converts the hex file with obj2bin and with srec_cat, and compares the images.
if(NOT SDCC OR NOT SREC_CAT)
    message("obj2bin-skipped: sdcc or srec_cat is not installed (Debian packages sdcc and srecord)")
    return()
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${SDCC} -mmcs51 ${SOURCE} -o ${WORK}/blink.ihx
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "sdcc failed (${status}): ${err}")
endif()
execute_process(COMMAND ${PROGRAM} --fill FF --start 0 ${WORK}/blink.ihx ${WORK}/ours.bin
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "obj2bin failed (${status}): ${err}")
endif()
message("${out}")
# srec_cat writes each byte at its address from 0; the fill covers the span of the data.
execute_process(COMMAND ${SREC_CAT} ${WORK}/blink.ihx -Intel -fill 0xFF -over ${WORK}/blink.ihx -Intel
                        -o ${WORK}/theirs.bin -Binary
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "srec_cat failed (${status}): ${err}")
endif()
file(SIZE ${WORK}/ours.bin ours_size)
if(ours_size LESS 256)
    message(FATAL_ERROR "the image is too small (${ours_size} bytes) to be the program")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/ours.bin ${WORK}/theirs.bin RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
    message(FATAL_ERROR "obj2bin and srec_cat images differ: ${WORK}/ours.bin ${WORK}/theirs.bin")
endif()
