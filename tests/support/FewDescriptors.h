// SPDX-License-Identifier: MIT
#pragma once

#include <sys/resource.h>
#include <unistd.h>

// Runs attempt() with the process allowed no new descriptor, then one, then two, and so on, until it
// succeeds (true) or 16 more have not been enough (false). Whatever an attempt opens last fails in
// the attempt before the one that succeeds. The limit is put back after each attempt.
template <typename Attempt> bool succeedsWithFewDescriptors(Attempt attempt)
{
    rlimit limits {};
    const int lowestFree = ::dup(0);
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0 || lowestFree < 0)
        return false;
    ::close(lowestFree);
    for (int limit = lowestFree; limit < lowestFree + 16; ++limit) {
        rlimit lowered = limits;
        lowered.rlim_cur = rlim_t(limit);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return false;
        const bool done = attempt();
        ::setrlimit(RLIMIT_NOFILE, &limits);
        if (done)
            return true;
    }
    return false;
}
