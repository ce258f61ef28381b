# SPDX-License-Identifier: MIT
mcs52_add_test(browser SOURCES tst_browser.cpp LIBS controls)
mcs52_add_test(localfilesystem CORE SOURCES tst_localfilesystem.cpp LIBS files)
mcs52_add_test(filesend SOURCES tst_filesend.cpp LIBS app)
mcs52_add_test(filesendpty SOURCES tst_filesendpty.cpp LIBS app LABELS pty)

# Files larger than memory: a driver that reads or sends a file under a real address-space limit.
qt_add_executable(largefilesend largefilesend.cpp)
set_target_properties(largefilesend PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(largefilesend PRIVATE app mcs52_testsupport Qt6::Test mcs52_warnings)
mcs52_add_test(largefile SOURCES tst_largefile.cpp LIBS controls)
target_compile_definitions(tst_largefile PRIVATE LARGEFILESEND="$<TARGET_FILE:largefilesend>")
add_dependencies(tst_largefile largefilesend)
