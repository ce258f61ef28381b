# SPDX-License-Identifier: MIT
# How the program starts and ends: its command line and a missing display, checked on the program as
# ctest runs it; signals and a lost display on the real program with its line open, and a click on
# Download as its window shows; signals while the read of a file hangs; the main window closed each way
# a user can.
mcs52_add_test(lifecycle_window SOURCES tst_lifecycle_window.cpp lifecycle/LineLock.h LIBS app Qt6::SerialPort LABELS lifecycle)
target_include_directories(tst_lifecycle_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lifecycle)

# Preloaded into the real program, it clicks Terminal once the main window is up.
add_library(mcs52_clicktalk SHARED lifecycle/ClickTalk.cpp)
set_target_properties(mcs52_clicktalk PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mcs52_clicktalk PRIVATE Qt6::Widgets mcs52_warnings)

# Preloaded into the real program, it clicks Download in the top row as the main window is shown.
add_library(mcs52_clicksend SHARED lifecycle/ClickSend.cpp)
set_target_properties(mcs52_clicksend PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mcs52_clicksend PRIVATE Qt6::Widgets mcs52_warnings)

# Preloaded into the real program: reads of one file hang; and the other downloads that file, then
# checks that the window still answers.
add_library(mcs52_hangingread SHARED lifecycle/HangingRead.cpp)
set_target_properties(mcs52_hangingread PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mcs52_hangingread PRIVATE ${CMAKE_DL_LIBS} mcs52_warnings)
add_library(mcs52_clickdownload SHARED lifecycle/ClickDownload.cpp)
set_target_properties(mcs52_clickdownload PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mcs52_clickdownload PRIVATE Qt6::Widgets mcs52_warnings)

# Preloaded into the real program, it says what the start has done at the window's first paint and after.
add_library(mcs52_watchstart SHARED lifecycle/WatchStart.cpp)
set_target_properties(mcs52_watchstart PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mcs52_watchstart PRIVATE Qt6::Widgets mcs52_warnings)

mcs52_add_test(lifecycle SOURCES tst_lifecycle.cpp lifecycle/LineLock.h LIBS Qt6::SerialPort LABELS lifecycle TIMEOUT 90)
target_include_directories(tst_lifecycle PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lifecycle)
add_dependencies(tst_lifecycle mcs52 mcs52_clicktalk mcs52_clicksend mcs52_hangingread mcs52_clickdownload mcs52_watchstart)
target_compile_definitions(tst_lifecycle PRIVATE
    MCS52_PROGRAM="$<TARGET_FILE:mcs52>" MCS52_CLICKTALK="$<TARGET_FILE:mcs52_clicktalk>"
    MCS52_CLICKSEND="$<TARGET_FILE:mcs52_clicksend>" MCS52_HANGINGREAD="$<TARGET_FILE:mcs52_hangingread>"
    MCS52_CLICKDOWNLOAD="$<TARGET_FILE:mcs52_clickdownload>" MCS52_WATCHSTART="$<TARGET_FILE:mcs52_watchstart>")

# The command line: exit status and what goes to stdout and stderr, with no display at all.
function(mcs52_expect name status stdout stderr)
    list(JOIN ARGN "|" arguments)
    add_test(NAME mcs52_program_${name}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mcs52> -DSTATUS=${status} -DSTDOUT=${stdout}
                     -DSTDERR=${stderr} -DARGS=${arguments} -P ${CMAKE_CURRENT_SOURCE_DIR}/lifecycle/ExpectRun.cmake)
    set_tests_properties(mcs52_program_${name} PROPERTIES LABELS lifecycle)
endfunction()
set(mcs52_help "^Usage: mcs52 \\[options\\]\n.*  -h, --help .*  -v, --version ")
mcs52_expect(help 0 "${mcs52_help}" "^$" --help)
mcs52_expect(help_short 0 "${mcs52_help}" "^$" -h)
mcs52_expect(version 0 "^mcs52 ${PROJECT_VERSION}\n$" "^$" --version)
mcs52_expect(version_short 0 "^mcs52 ${PROJECT_VERSION}\n$" "^$" -v)
mcs52_expect(unknown_option 2 "^$" "^mcs52: Unknown option 'bogus'\\.\nUsage: mcs52 " --bogus)
mcs52_expect(argument 2 "^$" "^mcs52: unexpected argument 'FILE'\nUsage: mcs52 " FILE)
mcs52_expect(option_without_value 2 "^$" "^mcs52: Missing value after '-style'\\.\nUsage: mcs52 " -style)
mcs52_expect(help_and_mistake 2 "^$" "^mcs52: Unknown option 'bogus'\\." --help --bogus)
# Without a display: one line, status 1; Qt's own options pass the command line and meet the same end.
set(mcs52_no_display "^mcs52: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n$")
mcs52_expect(no_display 1 "^$" "${mcs52_no_display}")
mcs52_expect(no_display_qt_options 1 "^$" "${mcs52_no_display}" -style Fusion -session 1234 -reverse)
add_test(NAME mcs52_program_display_unreachable
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mcs52> -DSTATUS=1 -DSTDOUT=^$
                 "-DSTDERR=^mcs52: cannot open a display: could not connect to display /nonexistent/display\n$"
                 -DDISPLAY=/nonexistent/display -P ${CMAKE_CURRENT_SOURCE_DIR}/lifecycle/ExpectRun.cmake)
set_tests_properties(mcs52_program_display_unreachable PROPERTIES LABELS lifecycle)
