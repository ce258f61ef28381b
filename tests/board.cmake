# SPDX-License-Identifier: MIT
# The simulated board over its pseudo-terminal: firmware commands, the HEX loader and the line.
set(board_sample_dir ${CMAKE_CURRENT_BINARY_DIR}/board)
add_custom_command(OUTPUT ${board_sample_dir}/sample.ihx
    COMMAND ${CMAKE_COMMAND} -E make_directory ${board_sample_dir}
    COMMAND sdcc -mmcs51 --std-c99 -o ${board_sample_dir}/ ${CMAKE_CURRENT_SOURCE_DIR}/board/sample.c
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/board/sample.c
    COMMENT "Building the board tests' sample program with sdcc"
    VERBATIM)
add_custom_target(board_sample DEPENDS ${board_sample_dir}/sample.ihx)

# About 15 s; a dead board fails its fifty cases on the shared line in about a minute.
mcs52_add_test(board SOURCES tst_board.cpp ${CMAKE_CURRENT_SOURCE_DIR}/endtoend/Arrival.h
    ${CMAKE_CURRENT_SOURCE_DIR}/endtoend/Arrival.cpp LABELS board TIMEOUT 90)
# The waits that compare bytes as they arrive are the end-to-end tests' own.
target_include_directories(tst_board PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/endtoend)
add_dependencies(tst_board board_sample board_firmware)
target_compile_definitions(tst_board PRIVATE MCS52_BOARD_SAMPLE_HEX="${board_sample_dir}/sample.ihx")
set_property(TEST board APPEND PROPERTY ENVIRONMENT "MCS52_BOARD_BUILD=${MCS52_BOARD_BUILD}")

# make demo's words against what the board does with the file they name (a stand-in for mcs52).
add_test(NAME board_demo COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/board/demo_test.py ${PROJECT_SOURCE_DIR})
set_tests_properties(board_demo PROPERTIES LABELS board TIMEOUT 90
    ENVIRONMENT "MCS52_BOARD_BUILD=${MCS52_BOARD_BUILD};MCS52_DEMO_DIR=${MCS52_DEMO_DIR}")
