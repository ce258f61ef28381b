# SPDX-License-Identifier: MIT
# mcs52_add_test(<name> [CORE] SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# Builds tst_<name> and registers it with ctest, headless (offscreen) and with the sources folder known.
# A CORE test links only its LIBS and Qt Test: no doubles, no widgets, for the models free of them.
function(mcs52_add_test name)
    cmake_parse_arguments(T "CORE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    qt_add_executable(tst_${name} ${T_SOURCES})
    set_target_properties(tst_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_CORE)
        target_link_libraries(tst_${name} PRIVATE ${T_LIBS} Qt6::Test mcs52_warnings)
    else()
        target_link_libraries(tst_${name} PRIVATE ${T_LIBS} mcs52_testsupport Qt6::Test mcs52_warnings)
    endif()
    add_test(NAME ${name} COMMAND tst_${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MCS52_SOURCE_DIR=${PROJECT_SOURCE_DIR};MCS52_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
endfunction()
