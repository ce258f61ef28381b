# SPDX-License-Identifier: MIT
# One interface target carries the warnings; CI (CI=true) or MCS52_WERROR=ON turns them into errors.
option(MCS52_WERROR "Treat warnings as errors" OFF)
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
    set(MCS52_WERROR ON)
endif()

add_library(mcs52_warnings INTERFACE)
target_compile_options(mcs52_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough)
if(MCS52_WERROR)
    target_compile_options(mcs52_warnings INTERFACE -Werror)
endif()
