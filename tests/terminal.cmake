# SPDX-License-Identifier: MIT
mcs52_add_test(terminalrules CORE SOURCES tst_terminalrules.cpp LIBS terminal_core)
mcs52_add_test(terminaldocument CORE SOURCES tst_terminaldocument.cpp LIBS terminal_core)
mcs52_add_test(terminalediting CORE SOURCES tst_terminalediting.cpp LIBS terminal_core)
mcs52_add_test(terminal SOURCES tst_terminal.cpp LIBS app)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    mcs52_add_test(terminalpty SOURCES tst_terminalpty.cpp LIBS app LABELS pty)
    mcs52_add_test(terminalfocus SOURCES tst_terminalfocus.cpp LIBS app LABELS pty)
endif()
# The primary selection needs X; the offscreen platform has none.
add_test(NAME terminal_x11 COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/atspi/xvfb.sh $<TARGET_FILE:tst_terminal> keyboardSelectionIsThePrimarySelection mouseSelects)
set_tests_properties(terminal_x11 PROPERTIES LABELS desktop SKIP_RETURN_CODE 77 TIMEOUT 60)
