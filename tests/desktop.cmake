# SPDX-License-Identifier: MIT
# The windows on the desktops users run: a dark theme, larger and smaller desktop fonts, a window made
# smaller than its layout; the real program laid out for its desktop font.
mcs52_add_test(desktop SOURCES tst_desktop.cpp LIBS app)

# Preloaded into the real program, it gives it a desktop font and says the main window's size.
add_library(mcs52_windowsize SHARED desktop/WindowSize.cpp)
set_target_properties(mcs52_windowsize PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mcs52_windowsize PRIVATE Qt6::Widgets mcs52_warnings)
add_dependencies(tst_desktop mcs52 mcs52_windowsize)
target_compile_definitions(tst_desktop PRIVATE
    MCS52_PROGRAM="$<TARGET_FILE:mcs52>" MCS52_WINDOWSIZE="$<TARGET_FILE:mcs52_windowsize>")
