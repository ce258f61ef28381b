# SPDX-License-Identifier: MIT
# The desktop files as their validators see them, the Debian package installed and started, and the
# pictures of the user guide still rendering.
set(mcs52_package_check ${PROJECT_SOURCE_DIR}/packaging/check.sh)
foreach(check desktop appstream man)
    add_test(NAME package_${check} COMMAND bash ${mcs52_package_check} ${check} ${PROJECT_SOURCE_DIR})
    set_tests_properties(package_${check} PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 60)
endforeach()

# Both make the package from the same build tree, one at a time.
add_test(NAME package_deb COMMAND bash ${mcs52_package_check} package ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(package_deb PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK mcs52_cpack)
# Only a build with the package's hardening flags makes the package users get; a sanitizer build is not one.
if(MCS52_HARDENING AND NOT MCS52_SANITIZE)
    add_test(NAME package_lintian COMMAND bash ${mcs52_package_check} lintian ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(package_lintian PROPERTIES
        LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK mcs52_cpack)
endif()

add_test(NAME screenshots COMMAND mcs52-shots ${CMAKE_BINARY_DIR}/screenshots)
# On the simulated board at 9600 baud: a few seconds, most of them the sample file on its way.
set_tests_properties(screenshots PROPERTIES LABELS "package;board" ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)

# The README's commands and mcs52's manual page against the programs, the Makefile and the build.
add_test(NAME docs_commands COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/docs/commands_test.py ${PROJECT_SOURCE_DIR}
    $<TARGET_FILE:mcs52> $<TARGET_FILE:obj2bin_tool> ${CMAKE_BINARY_DIR})
set_tests_properties(docs_commands PROPERTIES LABELS package TIMEOUT 60)
