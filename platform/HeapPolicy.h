// SPDX-License-Identifier: MIT
#pragma once

namespace HeapPolicy {

// Large blocks from the heap go back to the system when they are freed. A flood hands the window
// takes of several MiB; once one is freed, glibc would raise the size above which it maps blocks of
// their own, and from then on later takes and the terminal's chunks would stay resident in its heaps
// after they are freed. Called first thing in main(), before any large block is asked for.
void returnLargeBlocks();

} // namespace HeapPolicy
