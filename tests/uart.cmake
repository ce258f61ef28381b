# SPDX-License-Identifier: MIT
# The real program on real serial drivers: a QEMU guest with a 16550A UART and a USB-serial adapter,
# unplugged and plugged again (tests/uart/rig.py). About 70 s under software emulation; one guest
# at a time, and room kept for its two virtual processors beside the other tests.

# Preloaded into the program in the guest, it works the windows on the rig's commands.
add_library(mcs52_uartdriver SHARED uart/Driver.cpp)
set_target_properties(mcs52_uartdriver PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mcs52_uartdriver PRIVATE Qt6::Widgets mcs52_warnings)

# Not in the sanitized build: its bounds are the program's own under emulation, and there Exit,
# which lets its three beeps drain for up to 2 s, once took 1.97 s (docs/reliability.md).
if(NOT MCS52_SANITIZE)
    add_test(NAME uart COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/uart/run.sh $<TARGET_FILE:mcs52>
                               $<TARGET_FILE:mcs52_uartdriver>)
    set_tests_properties(uart PROPERTIES
        LABELS uart SKIP_RETURN_CODE 77 TIMEOUT 600 PROCESSORS 3 RESOURCE_LOCK qemu_guest)
endif()
