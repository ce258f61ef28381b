# SPDX-License-Identifier: MIT
# The main window against the simulated board: the real serial layer on the board's line, the real
# converter, driven through the controls. Each test starts its own boards and stops them.
set(endtoend_hex_dir ${CMAKE_CURRENT_BINARY_DIR}/endtoend)
# The board tests' sample program, once as sdcc places it and once from 4000 on, so that an image
# that does not start at 0 is checked too.
add_custom_command(OUTPUT ${endtoend_hex_dir}/sample.ihx ${endtoend_hex_dir}/at4000/sample.ihx
    COMMAND ${CMAKE_COMMAND} -E make_directory ${endtoend_hex_dir}/at4000
    COMMAND sdcc -mmcs51 --std-c99 -o ${endtoend_hex_dir}/ ${CMAKE_CURRENT_SOURCE_DIR}/board/sample.c
    COMMAND sdcc -mmcs51 --std-c99 --code-loc 0x4000 -o ${endtoend_hex_dir}/at4000/
        ${CMAKE_CURRENT_SOURCE_DIR}/board/sample.c
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/board/sample.c
    COMMENT "Building the end-to-end tests' sample program with sdcc"
    VERBATIM)
add_custom_target(endtoend_samples DEPENDS ${endtoend_hex_dir}/sample.ihx ${endtoend_hex_dir}/at4000/sample.ihx)

set(endtoend_support ${CMAKE_CURRENT_SOURCE_DIR}/endtoend/BoardWindow.h ${CMAKE_CURRENT_SOURCE_DIR}/endtoend/BoardWindow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/endtoend/Arrival.h ${CMAKE_CURRENT_SOURCE_DIR}/endtoend/Arrival.cpp)
# Each runs in about 10 s; their waits stop at the first wrong byte and give a silent line 10 s once,
# then half a second a wait, so even a dead line ends them well within the limit.
foreach(name endtoend endtoend_line)
    mcs52_add_test(${name} SOURCES tst_${name}.cpp ${endtoend_support} LIBS app LABELS endtoend TIMEOUT 60)
    target_include_directories(tst_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/endtoend)
    add_dependencies(tst_${name} endtoend_samples board_firmware)
    if(TARGET obj2bin_tool)
        add_dependencies(tst_${name} obj2bin_tool)
    endif()
    target_compile_definitions(tst_${name} PRIVATE
        MCS52_BOARD_SAMPLE_HEX="${endtoend_hex_dir}/sample.ihx"
        MCS52_BOARD_SAMPLE_HEX_4000="${endtoend_hex_dir}/at4000/sample.ihx")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "MCS52_BOARD_BUILD=${MCS52_BOARD_BUILD}")
endforeach()
