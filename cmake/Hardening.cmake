# SPDX-License-Identifier: MIT
# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all: the package is built
# with them, and so is every build but the sanitizers', which bring checks of their own.
option(MCS52_HARDENING "Build with the hardening flags of Debian packages" ON)
if(MCS52_HARDENING AND NOT MCS52_SANITIZE)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    # The checked string and memory functions need the optimiser; an unoptimised build goes without.
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_compile_options(-fstack-protector-strong)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
