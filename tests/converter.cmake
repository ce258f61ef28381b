# SPDX-License-Identifier: MIT
# The converter window, its program lookup, the real program starter and the file chooser.

# A program that fails on request, for the starter and the window's failure reports.
add_executable(fakeconverter fakeconverter.cpp)
set_target_properties(fakeconverter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(fakeconverter PRIVATE mcs52_warnings)

mcs52_add_test(converterprogram SOURCES tst_converterprogram.cpp LIBS BINARY obj2bin_contract)

mcs52_add_test(processstarter SOURCES tst_processstarter.cpp LIBS platform)
target_compile_definitions(tst_processstarter PRIVATE FAKE_CONVERTER="$<TARGET_FILE:fakeconverter>")
add_dependencies(tst_processstarter fakeconverter)

mcs52_add_test(converterwindow SOURCES tst_converterwindow.cpp LIBS BINARY app)
target_compile_definitions(tst_converterwindow PRIVATE FAKE_CONVERTER="$<TARGET_FILE:fakeconverter>")
add_dependencies(tst_converterwindow fakeconverter)
# The end-to-end run uses the real converter when it is built.
if(TARGET obj2bin_tool)
    add_dependencies(tst_converterwindow obj2bin_tool)
endif()

mcs52_add_test(filechooser SOURCES tst_filechooser.cpp LIBS FILE01)
