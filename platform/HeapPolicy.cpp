// SPDX-License-Identifier: MIT
#include "HeapPolicy.h"

#include <malloc.h>

void HeapPolicy::returnLargeBlocks()
{
    // glibc's own starting value, kept fixed instead of rising with the largest block freed.
    constexpr int kMappedFrom = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}
