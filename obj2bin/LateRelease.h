// SPDX-License-Identifier: MIT
#pragma once

namespace obj2bin {

// Hands the file open on fd to the kernel to be let go of on a worker of its own, while this process goes on and
// ends: a large file about to lose its last name is then freed there, not in the unlink, which for 64 MiB on
// tmpfs alone took as long as reading the hex. fd itself is closed either way. False where the kernel takes no
// such request (no io_uring: an old kernel, a container's filter): the file is then freed as usual at its last
// close.
bool releaseInBackground(int fd);

} // namespace obj2bin
