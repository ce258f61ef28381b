// SPDX-License-Identifier: MIT
#include "StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace obj2bin {

std::optional<ClosedStreams> openClosedStandardStreams()
{
    ClosedStreams closed;
    bool *const flags[] = { &closed.input, &closed.output, &closed.error };
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lower ones are open by now: the lowest free number is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0)
                ::close(opened);
            return std::nullopt;
        }
        *flags[fd] = true;
    }
    return closed;
}

} // namespace obj2bin
