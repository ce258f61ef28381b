# SPDX-License-Identifier: MIT
# The converter: its library in a test for each unit, and the program itself as ctest sees it.
foreach(unit IN ITEMS lineparser piecedriver parallelplan messages options program standardstreams outputfile
        mappedoutput laterelease)
    mcs52_add_test(obj2bin_${unit} SOURCES tst_obj2bin_${unit}.cpp LIBS obj2bin TIMEOUT 300)
    target_include_directories(tst_obj2bin_${unit} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/obj2bin)
    add_dependencies(tst_obj2bin_${unit} obj2bin_tool)
endforeach()

set(obj2bin_data ${CMAKE_CURRENT_SOURCE_DIR}/data/obj2bin)
set(obj2bin_work ${CMAKE_CURRENT_BINARY_DIR}/obj2bin)
file(MAKE_DIRECTORY ${obj2bin_work})

add_test(NAME obj2bin_program_good
         COMMAND obj2bin_tool ${obj2bin_data}/good.hex ${obj2bin_work}/good.bin)
set_tests_properties(obj2bin_program_good PROPERTIES
    PASS_REGULAR_EXPRESSION "^[^\n]*/good\\.bin: 2048 bytes, 0x0000-0x07FF\n$")

add_test(NAME obj2bin_program_exe_link
         COMMAND ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/obj2bin.exe -q ${obj2bin_data}/good.hex ${obj2bin_work}/exe.bin)
set_tests_properties(obj2bin_program_exe_link PROPERTIES DEPENDS obj2bin_program_good)

add_test(NAME obj2bin_program_version COMMAND obj2bin_tool --version)
set_tests_properties(obj2bin_program_version PROPERTIES PASS_REGULAR_EXPRESSION "^obj2bin ${PROJECT_VERSION}\n$")

# The exact exit status and message of the program on a bad file and a bad command line.
function(obj2bin_expect name status message)
    list(JOIN ARGN "|" arguments)
    add_test(NAME obj2bin_program_${name}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:obj2bin_tool> -DSTATUS=${status} -DMESSAGE=${message}
                     -DARGS=${arguments} -P ${CMAKE_CURRENT_SOURCE_DIR}/obj2bin/ExpectExit.cmake)
endfunction()
obj2bin_expect(bad_checksum 1 "bad.hex:3: bad checksum 0x00, should be 0x8F"
               "${obj2bin_data}/bad.hex;${obj2bin_work}/bad.bin")
obj2bin_expect(missing_input 1 "missing.hex: cannot open: No such file or directory"
               "${obj2bin_work}/missing.hex;${obj2bin_work}/missing.bin")
obj2bin_expect(too_large 3 "good.hex:66: image 0x0000-0x040F is 1.1 KiB, more than --max-size 1K"
               "--max-size;1K;${obj2bin_data}/good.hex;${obj2bin_work}/large.bin")
obj2bin_expect(usage 2 "a HEXFILE and a BINFILE are needed" "${obj2bin_data}/good.hex")
obj2bin_expect(unknown_option 2 "unknown option '--bogus'" "--bogus;${obj2bin_data}/good.hex;${obj2bin_work}/u.bin")

# A real compiler's output: sdcc for the 8051 writes records of 3 to 32 bytes out of order.
# Converted by obj2bin and by srec_cat with the same fill and start, the two images are the same.
find_program(SDCC_PROGRAM sdcc)
find_program(SREC_CAT_PROGRAM srec_cat)
if(SDCC_PROGRAM AND SREC_CAT_PROGRAM)
    set(obj2bin_sdcc_args -DSDCC=${SDCC_PROGRAM} -DSREC_CAT=${SREC_CAT_PROGRAM})
else()
    message(STATUS "sdcc or srec_cat not found: the obj2bin comparison with srec_cat will be skipped")
    set(obj2bin_sdcc_args)
endif()
add_test(NAME obj2bin_sdcc_vs_srec_cat
         COMMAND ${CMAKE_COMMAND} ${obj2bin_sdcc_args} -DPROGRAM=$<TARGET_FILE:obj2bin_tool>
                 -DSOURCE=${obj2bin_data}/blink.c -DWORK=${obj2bin_work}/sdcc
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/obj2bin/SdccCompare.cmake)
set_tests_properties(obj2bin_sdcc_vs_srec_cat PROPERTIES SKIP_REGULAR_EXPRESSION "obj2bin-skipped:")

# Every kind of line end read as objcopy reads it.
find_program(OBJCOPY_PROGRAM objcopy)
add_test(NAME obj2bin_line_ends_vs_objcopy
         COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${OBJCOPY_PROGRAM} -DPROGRAM=$<TARGET_FILE:obj2bin_tool>
                 -DWORK=${obj2bin_work}/objcopy -P ${CMAKE_CURRENT_SOURCE_DIR}/obj2bin/ObjcopyCompare.cmake)
set_tests_properties(obj2bin_line_ends_vs_objcopy PROPERTIES SKIP_REGULAR_EXPRESSION "obj2bin-skipped:")

# The fuzzing seeds replayed once each, without fuzzing, by the fuzz target built with clang apart from this
# build (fuzz/build.sh); skipped where clang and its libFuzzer are not installed.
add_test(NAME obj2bin_fuzz_corpus COMMAND sh ${PROJECT_SOURCE_DIR}/fuzz/replay.sh)
set_tests_properties(obj2bin_fuzz_corpus PROPERTIES
    ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz"
    SKIP_RETURN_CODE 77
    TIMEOUT 300)
