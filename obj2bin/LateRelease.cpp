// SPDX-License-Identifier: MIT
#include "LateRelease.h"

#include <cstring>
#include <linux/io_uring.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace obj2bin {

bool releaseInBackground(int fd)
{
    // A ring that only holds the file: closing it has the kernel tear it down, its registered files with it, on
    // a worker of its own, so neither the close nor the exit waits for the file's pages to be freed.
    io_uring_params params;
    std::memset(&params, 0, sizeof params);
    const long ring = ::syscall(__NR_io_uring_setup, 1, &params);
    bool held = false;
    if (ring >= 0) {
        held = ::syscall(__NR_io_uring_register, int(ring), IORING_REGISTER_FILES, &fd, 1) == 0;
        ::close(int(ring));
    }
    ::close(fd);
    return held;
}

} // namespace obj2bin
