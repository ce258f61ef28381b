# SPDX-License-Identifier: MIT
# The real beeper against a sound server that the test starts. The program it drives is built as
# app/main.cpp builds it, with its controls worked through stdin.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    qt_add_executable(desktopbeeper_program tst_desktopbeeper_program.cpp)
    set_target_properties(desktopbeeper_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(desktopbeeper_program PRIVATE app mcs52_testsupport Qt6::Test mcs52_warnings)

    # Preloaded into the real program beside ClickTalk, it clicks Exit when told on stdin.
    add_library(mcs52_clickexit SHARED lifecycle/ClickExit.cpp)
    set_target_properties(mcs52_clickexit PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(mcs52_clickexit PRIVATE Qt6::Widgets mcs52_warnings)

    mcs52_add_test(desktopbeeper SOURCES tst_desktopbeeper.cpp lifecycle/LineLock.h LIBS platform Qt6::SerialPort
                   LABELS sound)
    target_include_directories(tst_desktopbeeper PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lifecycle)
    add_dependencies(tst_desktopbeeper desktopbeeper_program mcs52 mcs52_clicktalk mcs52_clickexit)
    target_compile_definitions(tst_desktopbeeper PRIVATE
        MCS52_PROGRAM="$<TARGET_FILE:mcs52>" MCS52_CLICKTALK="$<TARGET_FILE:mcs52_clicktalk>"
        MCS52_CLICKEXIT="$<TARGET_FILE:mcs52_clickexit>")
endif()

# The session bus named where none can be had, and the programs started without that name.
mcs52_add_test(sessionbus SOURCES tst_sessionbus.cpp LIBS platform Qt6::DBus)

# The real message box, shown offscreen.
mcs52_add_test(qtmessagebox SOURCES tst_qtmessagebox.cpp LIBS platform)
