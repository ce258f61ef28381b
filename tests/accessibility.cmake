# SPDX-License-Identifier: MIT
# Every window and control as assistive technology meets it, through Qt's accessibility interfaces.
mcs52_add_test(accessibility SOURCES tst_accessibility.cpp LIBS app)

# The same windows over the real accessibility bus, as a screen reader reads them.
add_test(NAME accessibility_atspi COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/atspi/run.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set_tests_properties(accessibility_atspi PROPERTIES LABELS desktop SKIP_RETURN_CODE 77 TIMEOUT 60)

# What the terminal tells assistive technology as text arrives and the caret moves, through Qt's
# bridge on X: the offscreen platform has none.
add_test(NAME accessibility_x11
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/atspi/xvfb.sh --accessibility-bus $<TARGET_FILE:tst_accessibility>
        terminalTellsOfAppendsOnceAFrame terminalTellsOfTypingAndCaret)
set_tests_properties(accessibility_x11 PROPERTIES LABELS desktop SKIP_RETURN_CODE 77 TIMEOUT 60)
