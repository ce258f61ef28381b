// SPDX-License-Identifier: MIT
#pragma once

// MCS52_SHADOW_MEMORY: built with a sanitizer that reserves terabytes of address space for its shadow memory,
// so that a limit on the address space cannot work.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MCS52_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MCS52_SHADOW_MEMORY 1
#endif
#endif
