# SPDX-License-Identifier: MIT
# MCS52_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer.
option(MCS52_SANITIZE "Build with ASan and UBSan" OFF)
if(MCS52_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
